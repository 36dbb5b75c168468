// The one decimal reader against the readers it replaced, each kept here as it was, over edge
// cases and many seeded texts: every rule gives what its old copy gave.
#include "platform/text/decimal_number.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "tests/platform/text/random_text.h"

namespace {

using kp::text::NumberRule;
using kp::text::ReadDecimal;

// --- The old copies, verbatim but for their names. ---

enum class OldRule { Language, Wide, PacketField };

bool OldIsDigit(char c) { return c >= '0' && c <= '9'; }

// server/commands/command_text.cpp: ReadDecimal.
int64_t OldCommandTextReadDecimal(std::string_view text, OldRule rule)
{
    // 2^31, the magnitude of INT32_MIN, is one more than a positive result may hold. The excess is
    // taken off after the loop, once the sign decides.
    constexpr uint64_t kLanguageBound = uint64_t(INT32_MAX) + 1;
    constexpr uint64_t kPacketFieldStop = uint64_t(1) << 40;
    const size_t n = text.size();
    size_t i = 0;
    // The rules differ in the blanks they pass over: Language takes all that isspace accepts, Wide
    // only space and tab, PacketField none. The cast to unsigned char is needed because isspace is
    // undefined for a negative char such as "\xA0".
    if (rule == OldRule::Language)
        while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    else if (rule == OldRule::Wide)
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // Wide tries '+' and then '-' separately, so "+-42" reads as -42, while "-+42" stops at the
    // '+' and gives 0. The other rules accept a single sign.
    if (rule == OldRule::Wide) {
        if (i < n && text[i] == '+') ++i;
        if (i < n && text[i] == '-') {
            negative = true;
            ++i;
        }
    } else if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i++] == '-';
    }
    const uint64_t wideLimit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t magnitude = 0;
    for (; i < n && OldIsDigit(text[i]); ++i) {
        // The stop is tested before a digit is added, so a value just below 2^40 may still grow
        // tenfold. "10995116277760" reaches 1099511627776, which is 2^40, after 13 digits and
        // drops the last 0; "10995116277759" is read in full.
        if (rule == OldRule::PacketField && magnitude >= kPacketFieldStop) break;
        const auto digit = uint64_t(text[i] - '0');
        // Rearranged from magnitude * 10 + digit > wideLimit so that the test itself cannot wrap.
        // Too large a number gives 0, not the limit: "9223372036854775808" gives 0, but with a '-'
        // the limit is one higher and it gives INT64_MIN.
        if (rule == OldRule::Wide && magnitude > (wideLimit - digit) / 10) return 0;
        magnitude = magnitude * 10 + digit;
        // Clamping at each digit keeps the magnitude from wrapping on a run of any length.
        if (rule == OldRule::Language && magnitude > kLanguageBound) magnitude = kLanguageBound;
    }
    if (rule == OldRule::Language) {
        if (negative) return -int64_t(magnitude);
        return magnitude > uint64_t(INT32_MAX) ? INT32_MAX : int64_t(magnitude);
    }
    if (!negative) return int64_t(magnitude);
    // 2^63 has no positive int64_t, so negating it after the cast would overflow; INT64_MIN is
    // returned directly.
    return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
}

bool OldIsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The view is taken by reference, so the caller goes on reading after the blanks and the sign.
// Only one sign is removed: "+-42" leaves "-42", and the digit loop then stops at once with 0.
bool OldSkipSpaceAndSign(std::string_view& s)
{
    while (!s.empty() && OldIsSpace(s.front())) s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    return negative;
}

// server/codec/argument_cursor.cpp: DecimalValue.
int32_t OldArgumentCursorDecimalValue(std::string_view piece)
{
    bool negative = OldSkipSpaceAndSign(piece);
    // 2^31 + 1 lies outside the int32_t range with either sign, so a magnitude held there still
    // ends at the right limit below: INT32_MAX, or INT32_MIN when negative.
    constexpr int64_t kBeyond = int64_t(std::numeric_limits<int32_t>::max()) + 2;
    int64_t magnitude = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') break;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kBeyond) magnitude = kBeyond;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// server/log/log_settings.cpp: ParseDecimalSetting (also the device's and the laser device's
// settings and the status code lists).
LONG OldLogSettingsParseDecimalSetting(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    // The terminating zero is not a digit, so it ends the loop without a test of its own, as it
    // does in the blank loop above.
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Held at 2^31, "-2147483649" becomes exactly INT32_MIN when negated, so only the positive
        // side needs the limit that follows.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return LONG(value);
}

// The laser side, the instance lock: the C library's readers, on the text up to its first zero.
int OldLaserAtoi(const std::string& text) { return std::atoi(text.c_str()); }
LONG OldLaserAtol(const std::string& text) { return LONG(std::atol(text.c_str())); }
intptr_t OldLaserStrtoll(const std::string& text) { return intptr_t(std::strtoll(text.c_str(), nullptr, 10)); }

// simulator/settings/decimal_text.cpp: ParseDecimal32.
int32_t OldSimulatorParseDecimal32(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The value is built up as a negative number. Once below kMin it is held at kMin - 1,
        // which still counts as too large for both signs: "-2147483649" gives kMin and
        // "2147483649" gives kMax. No blanks are skipped, so " 42" gives 0.
        value = value * 10 - (text[i] - '0');
        if (value < kMin) value = kMin - 1;
    }
    if (negative) return value < kMin ? static_cast<int32_t>(kMin) : static_cast<int32_t>(value);
    return -value > kMax ? static_cast<int32_t>(kMax) : static_cast<int32_t>(-value);
}

// --- Each old copy beside the reader that replaced it. ---

struct Pair {
    const char* name;
    // Both sides return int64_t, so readers with different result types can be compared by one
    // loop. The casts in the table narrow a result first and widen it afterwards.
    std::function<int64_t(const std::string&)> old, kept;
};

std::vector<Pair> Pairs()
{
    // The log settings row passes c_str() to both sides because its old reader took a C string.
    // Two old readers, the command text's and the argument cursor's, are checked against the same
    // Language rule.
    return {
        {"command text, language", [](const std::string& t) { return OldCommandTextReadDecimal(t, OldRule::Language); },
         [](const std::string& t) { return kp::text::ReadDecimal(t, kp::text::NumberRule::Language); }},
        {"command text, wide", [](const std::string& t) { return OldCommandTextReadDecimal(t, OldRule::Wide); },
         [](const std::string& t) { return kp::text::ReadDecimal(t, kp::text::NumberRule::Wide); }},
        {"command text, packet field",
         [](const std::string& t) { return OldCommandTextReadDecimal(t, OldRule::PacketField); },
         [](const std::string& t) { return kp::text::ReadDecimal(t, kp::text::NumberRule::PacketField); }},
        {"argument cursor", [](const std::string& t) { return int64_t(OldArgumentCursorDecimalValue(t)); },
         [](const std::string& t) { return int64_t(int32_t(kp::text::ReadDecimal(t, kp::text::NumberRule::Language))); }},
        {"log settings", [](const std::string& t) { return int64_t(OldLogSettingsParseDecimalSetting(t.c_str())); },
         [](const std::string& t) { return int64_t(LONG(kp::text::ReadDecimal(t.c_str(), kp::text::NumberRule::Setting))); }},
        {"atoi", [](const std::string& t) { return int64_t(OldLaserAtoi(t)); },
         [](const std::string& t) { return int64_t(kp::text::ReadCInt(t)); }},
        {"atol", [](const std::string& t) { return int64_t(OldLaserAtol(t)); },
         [](const std::string& t) { return int64_t(LONG(kp::text::ReadCInt(t))); }},
        {"simulator setting", [](const std::string& t) { return int64_t(OldSimulatorParseDecimal32(t)); },
         [](const std::string& t) { return kp::text::ReadDecimal(t, kp::text::NumberRule::Bare32); }},
        {"strtoll", [](const std::string& t) { return int64_t(OldLaserStrtoll(t)); },
         [](const std::string& t) { return int64_t(intptr_t(kp::text::ReadDecimal(t, kp::text::NumberRule::CLong))); }},
    };
}

// Where the readers part: blanks of each kind, sign forms, the 32-bit, 2^40 and 64-bit edges,
// wrap-around past them, zero bytes, trailing garbage.
const std::vector<std::string>& EdgeCases()
{
    // Literals are split where the next character would join the escape: "\xA0" "5" keeps the 5
    // out of the hex escape, and "4\0" "2" keeps \0 from becoming \02. Texts with a zero byte
    // carry their length, or they would end at it.
    static const std::vector<std::string> cases = {
        "", "0", "-0", "+0", "42", "42abc", "abc", "0x1F", " 42", "\t42", "\n42", "\v42", "\f42", "\r42",
        " \t\n\v\f\r-7", "\xA0" "5", "+42", "-42", "+-42", "-+42", "--1", "++1", "- 42", "-", "+", " ",
        std::string("4\0" "2", 3), std::string("\0" "42", 3), std::string(" \0" "1", 3), "12,34", ",5",
        "2147483647", "2147483648", "2147483649", "-2147483647", "-2147483648", "-2147483649",
        "4294967295", "4294967296", "4294967297", "-4294967297", "1099511627775", "1099511627776",
        "1099511627777", "10995116277760", "109951162777699", "9223372036854775807", "9223372036854775808",
        "-9223372036854775807", "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
        "18446744073709551616", "18446744073709551617", "-18446744073709551617", "99999999999999999999999",
        "-99999999999999999999999", "00000000000000000000000042", "-000000000000000000002147483648",
        std::string(300, '9'), "-" + std::string(300, '9'), std::string(200, ' ') + "7",
    };
    return cases;
}

TEST(DecimalNumber, EachOldReaderAgreesOnTheEdgeCases)
{
    for (const Pair& pair : Pairs())
        for (const std::string& text : EdgeCases())
            EXPECT_EQ(pair.old(text), pair.kept(text)) << pair.name << " on \"" << text << "\"";
}

TEST(DecimalNumber, EachOldReaderAgreesOnSeededTexts)
{
    for (const Pair& pair : Pairs()) {
        // The generator is made anew for each pair, so all pairs read the same texts and a
        // difference does not depend on which pairs ran before.
        kp::text::testing::RandomText random(0x5EED0001);
        size_t differences = 0;
        for (size_t i = 0; i < kp::text::testing::kRandomCases; ++i) {
            const std::string text = random.Next();
            // The count goes up for each difference but only the first five are printed, so a
            // broken rule does not flood the log and the total is still checked below.
            if (pair.old(text) != pair.kept(text) && ++differences <= 5)
                ADD_FAILURE() << pair.name << " on \"" << text << "\": " << pair.old(text) << " vs " << pair.kept(text);
        }
        EXPECT_EQ(differences, 0u) << pair.name;
    }
}

}  // namespace
