/*
 * Checks conversion between UTF-8 and UTF-16, through the helpers and through the Windows-style
 * functions, and the cutting of text to a buffer. Valid text must survive a round trip, while
 * broken input turns into replacement characters.
 */
#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/base/text.h"

namespace {

TEST(Utf, RoundTripsAcrossPlanes)
{
    const std::string samples[] = {"", "ascii", "Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC",
                                   "\xF0\x9F\x94\xAC scope", std::string("a\0b", 3)};
    for (const auto& s : samples) EXPECT_EQ(s, kp::text::ToUtf8(kp::text::ToUtf16(s))) << s;
    EXPECT_EQ(2u, kp::text::ToUtf16("\xF0\x9F\x94\xAC").size());  // surrogate pair
}

TEST(Utf, InvalidInputBecomesReplacementCharacter)
{
    EXPECT_EQ(u"a\uFFFDb", kp::text::ToUtf16("a\xFF" "b"));
    EXPECT_EQ(u"\uFFFD\uFFFD", kp::text::ToUtf16("\xE6\x97"));  // cut short: one per byte
    EXPECT_EQ("\xEF\xBF\xBD", kp::text::ToUtf8(u"\xD800"));  // lone surrogate
}

TEST(Utf, ConversionFunctionsReportSizeAndShortBuffers)
{
    // A source length of -1 means up to and including the terminator, so "abc" needs 4; a buffer
    // size of 0 only asks for that number.
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0));
    WCHAR w[2];
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 2));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    char m[8];
    EXPECT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, u"\u00e9a", -1, m, sizeof m, nullptr, nullptr));
    EXPECT_STREQ("\xC3\xA9" "a", m);
}

TEST(Utf, CopyTruncatedNeverSplitsACodePoint)
{
    char buf[4];
    // Three bytes fit beside the terminator, but the last letter takes bytes 3 and 4. Keeping its
    // first byte would leave broken UTF-8, so the whole letter goes.
    kp::text::CopyTruncated(buf, sizeof buf, "ab\xC3\xA9");
    EXPECT_STREQ("ab", buf);
    kp::text::CopyTruncated(buf, sizeof buf, "abcdef");
    EXPECT_STREQ("abc", buf);
}

}  // namespace
