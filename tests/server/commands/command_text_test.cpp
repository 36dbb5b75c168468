// The one decimal reader of the command language, by its rules, and the comma helpers built on it.
#include "server/commands/command_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using kp::text::NumberRule;
using kp::text::ReadDecimal;

// The rows are where the rules part: what they skip, the sign forms, and the three ways a number
// too large ends (saturated to 32 bits, 0 past 64 bits, digits no longer read from 2^40).
TEST(CommandTextNumber, EachRuleKeepsItsBlanksSignsAndRange)
{
    struct Row {
        std::string text;
        int64_t language, wide, packetField;
    } rows[] = {
        {"42", 42, 42, 42},
        {"42abc", 42, 42, 42},
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"0x1F", 0, 0, 0},
        {" 42", 42, 42, 0},
        {"\t42", 42, 42, 0},
        {"\n42", 42, 0, 0},
        {"\r\v\f42", 42, 0, 0},
        {"+42", 42, 42, 42},
        {"-42", -42, -42, -42},
        {"+-42", 0, -42, 0},
        {"-+42", 0, 0, 0},
        {"- 42", 0, 0, 0},
        {"-", 0, 0, 0},
        {std::string("4\0" "2", 3), 4, 4, 4},
        {"2147483647", INT32_MAX, 2147483647, 2147483647},
        {"2147483648", INT32_MAX, 2147483648, 2147483648},
        {"-2147483648", INT32_MIN, -2147483648LL, -2147483648LL},
        {"-2147483649", INT32_MIN, -2147483649LL, -2147483649LL},
        {"10995116277759", INT32_MAX, 10995116277759, 10995116277759},  // 2^40 - 1, then one digit more
        {"10995116277769", INT32_MAX, 10995116277769, 1099511627776},  // 2^40: the last digit is not read
        {"9223372036854775807", INT32_MAX, INT64_MAX, 9223372036854},
        {"9223372036854775808", INT32_MAX, 0, 9223372036854},
        {"-9223372036854775808", INT32_MIN, INT64_MIN, -9223372036854},
        {"-9223372036854775809", INT32_MIN, 0, -9223372036854},
        {"99999999999999999999999", INT32_MAX, 0, 9999999999999},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(kp::text::ReadDecimal(r.text, kp::text::NumberRule::Language), r.language) << r.text;
        EXPECT_EQ(kp::text::ReadDecimal(r.text, kp::text::NumberRule::Wide), r.wide) << r.text;
        EXPECT_EQ(kp::text::ReadDecimal(r.text, kp::text::NumberRule::PacketField), r.packetField) << r.text;
        EXPECT_EQ(qxs::ParseNumber(r.text), r.language) << r.text;
        EXPECT_EQ(qxs::ParseInt64(r.text.c_str()), r.wide) << r.text;
        // The mirror read its numbers with strtoll saturated to 32 bits: the language rule is that.
        EXPECT_EQ(std::clamp<int64_t>(std::strtoll(r.text.c_str(), nullptr, 10), INT32_MIN, INT32_MAX), r.language)
            << r.text;
    }
    EXPECT_EQ(qxs::ParseInt64(nullptr), 0);
}

TEST(CommandTextNumber, ToIntSaturates)
{
    EXPECT_EQ(qxs::ToInt(5), 5);
    EXPECT_EQ(qxs::ToInt(-5), -5);
    EXPECT_EQ(qxs::ToInt(int64_t(INT32_MAX) + 1), INT32_MAX);
    EXPECT_EQ(qxs::ToInt(INT64_MIN), INT32_MIN);
}

TEST(CommandTextCommaFields, FirstAndLastCommaAndTheFieldBeforeIt)
{
    constexpr int64_t kUntouched = 77;
    struct Row {
        const char* text;
        int64_t afterFirst;          // the default rule (wide)
        int64_t afterFirstLanguage;  // the mirror's
        int afterLast;
        bool hasField;
        int64_t field;
    } rows[] = {
        {"21AB,5,7", 5, 5, 7, true, 21},
        {"x", 0, 0, 0, false, kUntouched},
        {",", 0, 0, 0, true, 0},
        {"x, 5", 5, 5, 5, true, 0},
        {"x,\n5", 0, 5, 5, true, 0},
        {"x,+-5,y", -5, 0, 0, true, 0},
        {"1,3000000000", 3000000000, INT32_MAX, INT32_MAX, true, 1},
        {" -12,4,", 4, 4, 0, true, -12},
        {"\n12,4", 4, 4, 4, true, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(qxs::NumberAfterFirstComma(r.text), r.afterFirst) << r.text;
        EXPECT_EQ(qxs::NumberAfterFirstComma(r.text, kp::text::NumberRule::Language), r.afterFirstLanguage) << r.text;
        EXPECT_EQ(qxs::NumberAfterLastComma(r.text), r.afterLast) << r.text;
        int64_t field = kUntouched;
        EXPECT_EQ(qxs::FirstCommaField(r.text, field), r.hasField) << r.text;
        EXPECT_EQ(field, r.field) << r.text;
    }
}

}  // namespace
