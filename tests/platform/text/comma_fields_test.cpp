// The one comma splitter against the three it replaced (the laser packet's arguments, the laser
// power commands, the element database's fields), each kept here as it was.
#include "platform/text/comma_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/platform/text/random_text.h"

namespace {

using Fields = std::vector<std::string>;

// server/laser/laser_packet.cpp: SplitArguments.
Fields OldLaserPacketSplitArguments(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The loop runs once more after the last comma. For "a," start is then 2, equal to the size,
    // where find gives npos and substr gives "" instead of throwing. So n commas give n + 1
    // fields, and an empty list gives one empty field.
    for (;;) {
        const size_t comma = list.find(',', start);
        out.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// server/laser/aom_power_control.cpp: Split.
Fields OldAomPowerControlSplit(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// server/mirror/element_text.cpp: SplitFields.
Fields OldElementTextSplitFields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // Without a comma the count is npos - start, which is still far more than what is left, so
        // substr cuts it to the rest of the text. For "a,b" the second pass asks for npos - 2
        // characters from 2 and gets "b".
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

// client/presets/recipe_sheets.cpp: Fields.
Fields OldRecipeSheetsFields(const std::string& reply)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = reply.find(',', start);
        out.push_back(reply.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// simulator/settings/ini_fields.cpp: CommaFields.
Fields OldSimulatorCommaFields(std::string_view text, size_t maxFields)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // Only a field that a comma closes is kept, so the text after the last comma is dropped: "a,b"
    // gives {"a"}, "a,b," gives {"a", "b"}, and a text with no comma gives nothing. A maxFields of
    // 0 never enters the loop.
    while (fields.size() < maxFields) {
        const size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            break;
        }
        fields.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return fields;
}

// client/elements/filter_block_base.cpp: the composition's codes, each field as its text.
Fields OldCompositionFields(const std::string& reply, int count)
{
    Fields codes;
    std::string rest = reply;
    for (int i = 0; i < count; ++i) {
        const size_t comma = rest.find(',');
        codes.push_back(rest.substr(0, comma));
        // With no comma left, rest stays as it is and the last field is given again for each
        // remaining turn: "a,b" with a count of 4 gives a, b, b, b. The result therefore has
        // exactly count fields, however short the text.
        if (comma != std::string::npos) rest.erase(0, comma + 1);
    }
    return codes;
}

// client/elements/filter_block_base.cpp: NextValue, three values read in turn, each field as
// its text; a field missing from a short text is "".
Fields OldNextValues(const std::string& text)
{
    Fields values;
    std::string rest = text;
    bool more = true;
    for (int i = 0; i < 3; ++i) {
        if (!more) {
            values.push_back("");
            continue;
        }
        const size_t comma = rest.find(',');
        values.push_back(rest.substr(0, comma));
        // The last field is used up here, so later turns give "" and do not repeat it as the
        // composition reader does: "a,b" gives a, b, "".
        if (comma == std::string::npos) more = false;
        else rest.erase(0, comma + 1);
    }
    return values;
}
Fields NewNextValues(const std::string& text)
{
    const Fields fields = kp::text::SplitAtCommas(text);
    Fields values;
    // Padding with "" stands in for the flag of the old reader, and fields past the third are
    // ignored.
    for (size_t i = 0; i < 3; ++i) values.push_back(i < fields.size() ? fields[i] : "");
    return values;
}

// client/accessories/drive_support.cpp: where the resolution starts, after the third comma.
std::optional<std::string> OldAfterThirdComma(const std::string& reply)
{
    size_t comma = std::string::npos;
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        comma = reply.find(',', from);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // A break at any turn leaves npos here, so fewer than three commas give nullopt. "a,b,c," has
    // its third comma at the end and gives an empty string, which is a different answer from
    // nullopt.
    if (comma == std::string::npos) return std::nullopt;
    return reply.substr(comma + 1);
}

// client/presets/accessory_queries.cpp: FirstOne.
int32_t OldFirstOne(const std::string& reply)
{
    // A reply without commas is compared as a whole. The result is the 1-based place of the first
    // entry that is exactly "1", or 0: "0,1,1" gives 2, and " 1" does not match.
    if (reply.find(',') == std::string::npos) return reply == "1" ? 1 : 0;
    size_t start = 0;
    for (int32_t place = 1; place <= 6; ++place) {
        size_t comma = reply.find(',', start);
        std::string entry = reply.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (entry == "1") return place;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return 0;
}
int32_t NewFirstOne(const std::string& reply)
{
    const Fields entries = kp::text::SplitAtCommas(reply);
    // A lone reply needs no case of its own, as it splits into one entry at place 1. The bound of
    // 6 matters for a longer list: "0,0,0,0,0,0,1" must give 0, not 7.
    for (size_t place = 1; place <= 6 && place <= entries.size(); ++place)
        if (entries[place - 1] == "1") return int32_t(place);
    return 0;
}

void ExpectSplittersAgree(const std::string& text)
{
    const Fields kept = kp::text::SplitAtCommas(text);
    EXPECT_EQ(OldLaserPacketSplitArguments(text), kept) << '"' << text << '"';
    EXPECT_EQ(OldAomPowerControlSplit(text), kept) << '"' << text << '"';
    EXPECT_EQ(OldElementTextSplitFields(text), kept) << '"' << text << '"';
    EXPECT_EQ(OldRecipeSheetsFields(text), kept) << '"' << text << '"';
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(8), SIZE_MAX}) {
        EXPECT_EQ(OldSimulatorCommaFields(text, n), kp::text::CommaEndedFields(text, n)) << n << " \"" << text << '"';
        // The composition reader makes exactly n fields, so SIZE_MAX, which stands for "no limit"
        // above, cannot be asked of it and would not fit its int count either.
        if (n <= 8) {
            EXPECT_EQ(OldCompositionFields(text, int(n)), kp::text::FirstCommaFields(text, n)) << text;
        }
    }
    const std::optional<std::string_view> after = kp::text::AfterComma(text, 3);
    // The view is copied into a string so that both sides are optionals of one type, which keeps
    // "no third comma" apart from "nothing after it".
    EXPECT_EQ(OldAfterThirdComma(text), after ? std::optional<std::string>(*after) : std::nullopt) << text;
    EXPECT_EQ(OldFirstOne(text), NewFirstOne(text)) << text;
    EXPECT_EQ(OldNextValues(text), NewNextValues(text)) << text;
}

TEST(CommaFields, EveryFieldBetweenCommasKeptEmptyOnesToo)
{
    // The last row gives its lengths because a string made from the bare literal would end at the
    // zero byte. With them the splitter has to carry that byte through like any other character.
    const struct {
        std::string text;
        Fields fields;
    } rows[] = {
        {"", {""}},
        {",", {"", ""}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {",a,,b,", {"", "a", "", "b", ""}},
        {" 1 , 2 ", {" 1 ", " 2 "}},
        {std::string("a\0,b", 4), {std::string("a\0", 2), "b"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(kp::text::SplitAtCommas(row.text), row.fields) << '"' << row.text << '"';
        ExpectSplittersAgree(row.text);
    }
}

TEST(CommaFields, TheOldSplittersAgreeOnSeededTexts)
{
    kp::text::testing::RandomText random(0x5EED0002);
    for (size_t i = 0; i < kp::text::testing::kRandomCases; ++i) {
        ExpectSplittersAgree(random.Next());
        // One text can fail many expectations, so the run ends at the first bad one.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
