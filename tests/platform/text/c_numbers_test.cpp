// The C-library readers against the C library itself, as the client and the simulator called
// it: the same value and the same stop on edge cases and on many seeded texts.
#include "platform/text/c_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/testing/comma_locale.h"
#include "platform/text/c_locale.h"
#include "platform/text/decimal_number.h"
#include "tests/platform/text/random_text.h"

namespace {

using kp::text::ReadCDouble;
using kp::text::ReadCLong;
using kp::text::ReadCUnsigned;

void ExpectAsTheCLibrary(const std::string& text)
{
    const char* c = text.c_str();
    for (int base : {10, 16}) {
        char* end = nullptr;
        const int64_t expected = std::strtol(c, &end, base);
        size_t used = 99;
        EXPECT_EQ(ReadCLong(text, base, &used), expected) << base << " '" << text << "'";
        EXPECT_EQ(used, size_t(end - c)) << base << " '" << text << "'";
        EXPECT_EQ(ReadCUnsigned(text, base), std::strtoul(c, nullptr, base)) << base << " '" << text << "'";
    }
    EXPECT_EQ(ReadCLong(text, 10), std::strtoll(c, nullptr, 10)) << text;
    EXPECT_EQ(ReadCLong(text, 10), std::atol(c)) << text;
    EXPECT_EQ(ReadCLong(text, 10), std::atoll(c)) << text;
    // What the callers keep of it: 32 bits of atoi, of strtol and of strtoul.
    EXPECT_EQ(kp::text::ReadCInt(text), std::atoi(c)) << text;
    EXPECT_EQ(int32_t(ReadCLong(text, 10)), int32_t(std::strtol(c, nullptr, 10))) << text;
    EXPECT_EQ(uint32_t(ReadCUnsigned(text, 16)), uint32_t(std::strtoul(c, nullptr, 16))) << text;

    char* end = nullptr;
    const double expected = std::strtod(c, &end);
    size_t used = 99;
    const double value = ReadCDouble(text, &used);
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(value)) << text;
    } else {
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;  // the same bits, -0 too
    }
    EXPECT_EQ(used, size_t(end - c)) << text;
    const double atofValue = std::atof(c);
    if (!std::isnan(atofValue)) {
        EXPECT_EQ(ReadCDouble(text), atofValue) << text;
    }
}

TEST(CNumbers, EdgeCasesReadAsTheCLibraryReadsThem)
{
    const char* const kCases[] = {
        "", " ", "0", "-0", "+", "-", "+-1", "-+1", " \t\n\v\f\r42", "\xA0" "1", "12abc", "  -7,3",
        "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "-18446744073709551615", "99999999999999999999999",
        "0x", "0x1F", "0XfF", "-0x10", "0xg", "x1", "1F", "ff", "FFFFFFFF", "-FFFFFFFF", "0x8000000000000000",
        "1.5", "-0.0", ".5", "5.", "1e3", "1e", "1e+", "1.5e-3x", "0x1p4", "inf", "-Infinity", "nan", "NaN(1)",
        "1e400", "-1e400", "1e-400", "3.14159265358979323846264338327950288", "1,5", "  +.e1",
    };
    for (const char* text : kCases) ExpectAsTheCLibrary(text);
    // A NUL ends the text for the C library, and so for the readers.
    ExpectAsTheCLibrary(std::string("12\0" "34", 5));
    EXPECT_EQ(ReadCLong(std::string("12\0" "34", 5), 10), 12);
    EXPECT_EQ(ReadCDouble(std::string("1.5\0" "9", 5)), 1.5);
}

TEST(CNumbers, SeededTextsReadAsTheCLibraryReadsThem)
{
    kp::text::testing::RandomText random(0x5EED0005);
    for (size_t i = 0; i < kp::text::testing::kRandomCases; ++i) {
        ExpectAsTheCLibrary(random.Next());
        if (::testing::Test::HasFailure()) break;
    }
}

// A process in a comma locale (an application that set its user's locale) still reads and
// writes '.' as the decimal point, on every thread.
TEST(CNumbers, DecimalPointIsTheCLocalesInACommaLocale)
{
    const kp::testing::CommaLocale comma;
    ASSERT_TRUE(comma.Made()) << comma.Failure();
    ASSERT_EQ(0.0, std::strtod("0.05", nullptr)) << "the locale does not read a point";
    struct Row {
        const char* text;
        double value;
        size_t used;
    } rows[] = {{"0.05", 0.05, 4}, {"1.45,1", 1.45, 4}, {" -2.5e1", -25.0, 7}, {"1,5", 1.0, 1}};
    for (const Row& row : rows) {
        size_t used = 0;
        EXPECT_EQ(row.value, ReadCDouble(row.text, &used)) << row.text;
        EXPECT_EQ(row.used, used) << row.text;
    }
    EXPECT_EQ("0.05,1.45,12", kp::text::FormatC("%.2f,%.2f,%d", 0.05, 1.45, 12));
    EXPECT_EQ("2.5", kp::text::FormatC("%.12lg", 2.5));
    const std::string wide = kp::text::FormatC("%300.1f|", 0.5);
    EXPECT_EQ(301u, wide.size());
    EXPECT_EQ("0.5|", wide.substr(297));
}

}  // namespace
