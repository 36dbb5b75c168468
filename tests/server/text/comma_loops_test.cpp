// The server's hand-walked comma loops, each kept here as it was, against the toolkit's comma
// fields as their places now read them, on edge cases and many seeded texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/comma_fields.h"
#include "tests/platform/text/random_text.h"

namespace {

using Fields = std::vector<std::string>;

// server/focus/dedicated_commands.cpp: ParseValues (the fields it reads, as text).
Fields OldParseValues(const std::string& command)
{
    Fields values;
    // Reading starts after the first comma, so the text before it never becomes a value:
    // "LOCK:1,0" gives only "0", and a command without a comma gives none.
    size_t comma = command.find(',');
    while (comma != std::string::npos && values.size() < 3) {
        const size_t next = command.find(',', comma + 1);
        const std::string field = command.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        // An empty field ends the list and is not skipped: "a,,b" gives no values at all, although
        // "b" follows.
        if (field.empty()) break;
        values.push_back(field);
        comma = next;
    }
    return values;
}
Fields NewParseValues(const std::string& command)
{
    Fields values;
    const Fields fields = kp::text::SplitAtCommas(command);
    // Index 0 is the text before the first comma. The size test has to come before the look at
    // fields[i], and an empty field stops the loop as in the old one.
    for (size_t i = 1; i < fields.size() && values.size() < 3 && !fields[i].empty(); ++i) values.push_back(fields[i]);
    return values;
}

// server/device/status_code_packing.cpp and server/send_path/objective_commands.cpp: the first
// four or six fields, the missing ones absent.
Fields OldLeadingFields(const std::string& text, int count)
{
    Fields x(size_t(count), "<none>");
    size_t at = 0;
    // at may equal the text's size after a trailing comma; substr allows that start and gives the
    // empty last field.
    for (int i = 0; i < count && at <= text.size(); ++i) {
        const size_t comma = text.find(',', at);
        x[size_t(i)] = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return x;
}
Fields NewLeadingFields(const std::string& text, int count)
{
    Fields x(size_t(count), "<none>");
    const Fields fields = kp::text::SplitAtCommas(text);
    for (size_t i = 0; i < size_t(count) && i < fields.size(); ++i) x[i] = fields[i];
    return x;
}

// server/device/setting_cache_members.cpp: six positions, a short reply's last field standing
// for the ones after it.
Fields OldSixPositions(const std::string& text)
{
    Fields out;
    size_t at = 0;
    std::string field;
    for (int position = 1; position <= 6; ++position) {
        // Once the last field is read, at is npos and field keeps its text for the positions left:
        // "a,b" gives a, b, b, b, b, b.
        if (at != std::string::npos) {
            const size_t comma = text.find(',', at);
            field = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            at = comma == std::string::npos ? std::string::npos : comma + 1;
        }
        out.push_back(field);
    }
    return out;
}

// server/recipes/recipe_accessory_guards.cpp: the lock flags, each read from its field's start
// (the number stops at the comma, so the text up to the next comma stands for it).
Fields OldLockFlags(const std::string& text, int flags)
{
    Fields out;
    size_t from = 0;
    std::string value;
    bool last = false;
    for (int i = 0; i < flags; ++i) {
        if (!last) {
            const size_t comma = text.find(',', from);
            // substr throws on a start past the end, so the start is capped at the size. After a
            // trailing comma the rest is empty.
            const std::string rest = text.substr(std::min(from, text.size()));
            value = rest.substr(0, rest.find(','));
            // The flag is set only after the value is taken, so the last field is read once and
            // then repeated for the flags that remain.
            if (comma == std::string::npos) last = true;
            else from = comma + 1;
        }
        out.push_back(value);
    }
    return out;
}

// server/mirror/custom_slots.cpp: CutFields and EntryFields.
Fields OldCutFields(const std::string& line, Fields start, int cuts, int restAfter)
{
    size_t pos = 0;
    int made = 0;
    while (made < cuts) {
        const size_t comma = line.find(',', pos);
        if (comma == std::string::npos) break;
        // An empty field leaves the caller's value in its slot but still counts as a cut: "a,,b"
        // with three cuts sets slot 0, keeps slot 1 and ends with made at 2.
        if (comma > pos) start[size_t(made)] = line.substr(pos, comma - pos);
        pos = comma + 1;
        ++made;
    }
    // The remainder, further commas included, goes to the last slot only when the cuts made equal
    // restAfter exactly. With restAfter 0 and no cut made, that is the whole line.
    if (made == restAfter) start.back() = line.substr(pos);
    return start;
}
Fields NewCutFields(const std::string& line, Fields start, int cuts, int restAfter)
{
    // A negative count would turn into a huge size_t, so it is raised to 0, matching the old loop,
    // which then makes no cut.
    const Fields fields = kp::text::CommaEndedFields(line, size_t(std::max(cuts, 0)));
    for (size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].empty()) start[i] = fields[i];
    // The number of fields stands for the old count of cuts. The dereference relies on the line
    // having that many commas, which holds because each field returned was ended by one.
    if (int(fields.size()) == restAfter) start.back() = std::string(*kp::text::AfterComma(line, fields.size()));
    return start;
}

Fields OldEntryFields(const std::string& text)
{
    Fields e(12);
    size_t pos = 0;
    bool done = false;
    for (size_t i = 0; i < 12; ++i) {
        if (done) {
            // pos stays at the start of the last field once done is set, so each later slot gets
            // that same field: "a,b" gives one a and eleven b.
            e[i] = text.substr(std::min(pos, text.size()));
            continue;
        }
        const size_t comma = text.find(',', pos);
        if (comma == std::string::npos) {
            e[i] = text.substr(pos);
            done = true;
            continue;
        }
        e[i] = text.substr(pos, comma - pos);
        pos = comma + 1;
    }
    return e;
}

// server/mirror/cached_param_update.cpp: where the tenth field starts, and a reply's six fields.
std::optional<size_t> OldTenthField(const std::string& line)
{
    size_t pos = 0;
    int commas = 0;
    // The count is tested first, so no search runs after the ninth comma and pos stays just past
    // it. A failed search leaves pos at npos, but commas is then below 9 and pos goes unused.
    while (commas < 9 && (pos = line.find(',', pos)) != std::string::npos) {
        ++commas;
        ++pos;
    }
    // A tenth field that is empty counts as missing: "a,b,c,d,e,f,g,h,i," gives no position, while
    // a "j" added at the end is found at 18.
    if (commas == 9 && pos < line.size()) return pos;
    return std::nullopt;
}
std::optional<size_t> NewTenthField(const std::string& line)
{
    const std::optional<std::string_view> tenth = kp::text::AfterComma(line, 9);
    // The view runs to the end of the line, so the difference in lengths is its start: 19
    // characters less the 1 of "j" gives 18.
    if (tenth && !tenth->empty()) return line.size() - tenth->size();
    return std::nullopt;
}

Fields OldSixReplyFields(const std::string& reply)
{
    Fields r(6);
    size_t pos = 0;
    int cuts = 0;
    for (; cuts < 5; ++cuts) {
        const size_t comma = reply.find(',', pos);
        if (comma == std::string::npos) break;
        r[size_t(cuts)] = reply.substr(pos, comma - pos);
        pos = comma + 1;
    }
    // The sixth field is taken only when the reply has exactly five commas. "1,2,3,4,5,6,7" fills
    // the first five and leaves the sixth empty; "1,2,3,4,5" has four commas, so its "5" is not
    // stored.
    if (cuts == 5 && reply.find(',', pos) == std::string::npos) r[5] = reply.substr(pos);
    return r;
}
Fields NewSixReplyFields(const std::string& reply)
{
    Fields r = kp::text::CommaEndedFields(reply, 5);
    const std::optional<std::string_view> last = kp::text::AfterComma(reply, 5);
    // A short reply returns fewer than five fields, so the list is padded with empty strings
    // before r[5] is written.
    r.resize(6);
    if (last && last->find(',') == std::string_view::npos) r[5] = std::string(*last);
    return r;
}

void ExpectLoopsAgree(const std::string& text)
{
    EXPECT_EQ(OldParseValues(text), NewParseValues(text)) << text;
    for (int count : {4, 6}) EXPECT_EQ(OldLeadingFields(text, count), NewLeadingFields(text, count)) << text;
    EXPECT_EQ(OldSixPositions(text), kp::text::FirstCommaFields(text, 6)) << text;
    EXPECT_EQ(OldLockFlags(text, 12), kp::text::FirstCommaFields(text, 12)) << text;
    // Each default differs, so a slot left alone shows up as such. Seven slots hold the six
    // possible cuts and the remainder.
    const Fields start = {"s0", "s1", "s2", "s3", "s4", "s5", "s6"};
    // The pairs include a restAfter above, equal to and below cuts; with 6 cuts and restAfter 3,
    // only a text of exactly three commas gets its remainder stored.
    for (int cuts : {0, 3, 6})
        for (int restAfter : {0, 3, 6})
            EXPECT_EQ(OldCutFields(text, start, cuts, restAfter), NewCutFields(text, start, cuts, restAfter)) << text;
    EXPECT_EQ(OldEntryFields(text), kp::text::FirstCommaFields(text, 12)) << text;
    EXPECT_EQ(OldTenthField(text), NewTenthField(text)) << text;
    EXPECT_EQ(OldSixReplyFields(text), NewSixReplyFields(text)) << text;
}

TEST(ServerCommaLoops, EachAgreesWithTheToolkitOnEdgeCases)
{
    const char* const kCases[] = {
        "", ",", ",,", "a", "a,", ",a", "a,b", "a,,b", "LOCK:1,0", "1,2,3,4,5", "1,2,3,4,5,6", "1,2,3,4,5,6,7",
        "a,b,c,d,e,f,g,h,i,j", "a,b,c,d,e,f,g,h,i,", "a,b,c,d,e,f,g,h,i,j,k,l,m", ",,,,,,,,,", ",,,,,,,,,x",
    };
    for (const char* text : kCases) ExpectLoopsAgree(text);
}

TEST(ServerCommaLoops, EachAgreesWithTheToolkitOnSeededTexts)
{
    kp::text::testing::RandomText random(0x5EED0007);
    for (size_t i = 0; i < kp::text::testing::kRandomCases / 10; ++i) {
        // One random text goes through every pair of loops, whatever format each was written for,
        // since they need only agree with each other.
        ExpectLoopsAgree(random.Next());
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
