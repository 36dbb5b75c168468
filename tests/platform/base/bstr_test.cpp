/*
 * Checks the BSTR functions from allocation through reallocation to the UTF-8 helpers. The tests
 * look at the length prefix in front of the characters, the terminator behind them and the
 * difference between a null and an empty string. Strings with zeros inside are compared by
 * explicit length, because a comparison up to the terminator would stop at the first zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/base/bstr.h"
#include "platform/base/errors.h"

namespace {

// Reads the four bytes in front of the characters, so b must not be null. memcpy avoids reading
// character storage through a pointer of another type.
uint32_t Prefix(BSTR b)
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(b) - 4, 4);
    return v;
}

TEST(Bstr, NullEmptyAndEmbeddedZerosStayDistinct)
{
    EXPECT_EQ(nullptr, SysAllocString(nullptr));
    EXPECT_EQ(0u, SysStringLen(nullptr));
    EXPECT_EQ(0u, SysStringByteLen(nullptr));
    SysFreeString(nullptr);

    BSTR empty = SysAllocString(u"");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, SysStringLen(empty));
    EXPECT_EQ(u'\0', empty[0]);

    // The given length counts both zeros, the last one included: 4 characters, 8 bytes. The
    // terminator is a further character at index 4.
    BSTR zeros = SysAllocStringLen(u"a\0b\0", 4);
    ASSERT_NE(nullptr, zeros);
    EXPECT_EQ(4u, SysStringLen(zeros));
    EXPECT_EQ(8u, SysStringByteLen(zeros));
    EXPECT_EQ(8u, Prefix(zeros));  // the byte length sits just before the characters
    EXPECT_EQ(std::u16string_view(u"a\0b\0", 4), std::u16string_view(zeros, 4));
    EXPECT_EQ(u'\0', zeros[4]);

    BSTR text = SysAllocString(u"scope");
    EXPECT_EQ(5u, SysStringLen(text));
    EXPECT_EQ(std::u16string(u"scope"), text);
    // Freed through the runtime though allocated in this program.
    SysFreeString(empty);
    SysFreeString(zeros);
    SysFreeString(text);
}

TEST(Bstr, LengthWithoutSourceIsZeroFilledAndTerminated)
{
    BSTR b = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(3u, SysStringLen(b));
    // Four characters are compared for a length of 3, so the view takes in the terminator too.
    EXPECT_EQ(std::u16string_view(u"\0\0\0\0", 4), std::u16string_view(b, 4));
    SysFreeString(b);
}

TEST(Bstr, LengthTooLargeForThePrefixFails)
{
    SetLastError(0);
    // The prefix holds a byte count in 32 bits. 0x80000000 characters need 2^32 bytes, one more
    // than it can express, and a wrapped size would look like 0.
    EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, 0x80000000u));
    EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, GetLastError());
}

TEST(Bstr, ReAllocCopiesFromInsideTheOldString)
{
    BSTR b = SysAllocString(u"microscope");
    // The source is the tail of the string being replaced: five characters into "microscope" is
    // "scope". The old characters must therefore be copied before their storage is released or
    // overwritten.
    ASSERT_TRUE(SysReAllocStringLen(&b, b + 5, 5));
    EXPECT_EQ(std::u16string(u"scope"), b);
    EXPECT_EQ(5u, SysStringLen(b));

    ASSERT_TRUE(SysReAllocString(&b, b + 1));
    EXPECT_EQ(std::u16string(u"cope"), b);

    // No source: the old characters are kept up to the new length, the rest is zeros.
    ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 6));
    EXPECT_EQ(std::u16string_view(u"cope\0\0", 6), std::u16string_view(b, 6));
    ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 2));
    EXPECT_EQ(std::u16string(u"co"), b);

    // A null source here makes an empty string, unlike SysAllocString, which returns null for
    // null.
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(0u, SysStringLen(b));

    // A failed reallocation leaves the string as it was.
    ASSERT_TRUE(SysReAllocString(&b, u"kept"));
    EXPECT_FALSE(SysReAllocStringLen(&b, nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(std::u16string(u"kept"), b);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    SysFreeString(b);
}

TEST(Bstr, Utf8HelpersKeepNullEmptyAndZeros)
{
    BSTR empty = kp::bstr::FromUtf8("");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, SysStringLen(empty));
    EXPECT_EQ("", kp::bstr::ToUtf8(nullptr));

    // The 12 bytes are G, r, two letters of two bytes, e, a zero and one character of four bytes.
    // The literal is split before "e" because the compiler would otherwise read it as another
    // digit of \x9F.
    const std::string text("Gr\xC3\xBC\xC3\x9F" "e\0\xF0\x9F\x94\xAC", 12);
    BSTR b = kp::bstr::FromUtf8(text);
    EXPECT_EQ(8u, SysStringLen(b));  // 5 + zero + a surrogate pair
    EXPECT_EQ(text, kp::bstr::ToUtf8(b));
    SysFreeString(b);
    SysFreeString(empty);
}

TEST(Bstr, Utf8HelpersConvertEachCharacterAcrossTheAsciiEdge)
{
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    // The cases sit on both sides of 0x7F, the last character that takes one byte in UTF-8, and go
    // on to three and four bytes. Where the text holds a zero, the length is given explicitly so
    // that the literal isn't cut there.
    const Case cases[] = {
        {"SEND[29AB]", u"SEND[29AB]"},
        {std::string("a\0\x7F", 3), std::u16string(u"a\0\x7F", 3)},
        {"\xC2\x80", u"\x80"},                             // the first character past ASCII
        {"x\xC3\xA9", u"x\xE9"},                           // a Latin-1 letter is two bytes, not one
        {"\xE2\x82\xAC\xF0\x9F\x94\xAC", u"\x20AC\xD83D\xDD2C"},
    };
    for (const Case& c : cases) {
        BSTR b = kp::bstr::FromUtf8(c.utf8);
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(c.wide, std::u16string(b, SysStringLen(b))) << c.utf8;
        EXPECT_EQ(c.utf8, kp::bstr::ToUtf8(b));
        SysFreeString(b);
    }
}

}  // namespace
