// The one comma splitter against the three it replaced (the laser packet's arguments, the laser
// power commands, the element database's fields), each kept here as it was.
#include "platform/text/comma_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/text/random_text.h"

namespace {

using Fields = std::vector<std::string>;

// server/laser/laser_packet.cpp: SplitArguments.
Fields OldLaserPacketSplitArguments(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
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
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

void ExpectSplittersAgree(const std::string& text)
{
    const Fields kept = kp::text::SplitAtCommas(text);
    EXPECT_EQ(OldLaserPacketSplitArguments(text), kept) << '"' << text << '"';
    EXPECT_EQ(OldAomPowerControlSplit(text), kept) << '"' << text << '"';
    EXPECT_EQ(OldElementTextSplitFields(text), kept) << '"' << text << '"';
}

TEST(CommaFields, EveryFieldBetweenCommasKeptEmptyOnesToo)
{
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
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
