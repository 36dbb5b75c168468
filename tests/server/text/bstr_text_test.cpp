// UTF-8 from a BSTR against the two copies it replaced (the microscope's command interpreter and
// the laser device's commands), each kept here as it was.
#include "server/text/bstr_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/text/random_text.h"

namespace {

// server/device/command_interpreter.cpp and server/laser/laser_device_commands.cpp: Utf8.
std::string OldCommandInterpreterUtf8(BSTR text) { return text ? kp::bstr::ToUtf8(text) : std::string(); }
std::string OldLaserDeviceCommandsUtf8(BSTR text) { return text ? kp::bstr::ToUtf8(text) : std::string(); }

void ExpectUtf8Agree(const std::u16string& wide)
{
    BSTR text = SysAllocStringLen(wide.data(), UINT(wide.size()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(OldCommandInterpreterUtf8(text), qxs::Utf8(text));
    EXPECT_EQ(OldLaserDeviceCommandsUtf8(text), qxs::Utf8(text));
    SysFreeString(text);
}

TEST(BstrText, NullEmptyAsciiAndWideTextsReadAsTheOldCopiesReadThem)
{
    EXPECT_EQ(qxs::Utf8(nullptr), "");
    EXPECT_EQ(OldCommandInterpreterUtf8(nullptr), qxs::Utf8(nullptr));
    const std::u16string rows[] = {
        u"", u"GET_STATUS,1", std::u16string(u"a\0b", 3), u"\u00E9t\u00E9", u"\u20AC1", u"\U0001F600", u"\xD800",
        u"\xDC00x", u"\x7F\x80\xFF",
    };
    for (const std::u16string& row : rows) ExpectUtf8Agree(row);
    BSTR euro = SysAllocString(u"\u20AC");
    EXPECT_EQ(qxs::Utf8(euro), "\xE2\x82\xAC");
    SysFreeString(euro);
}

TEST(BstrText, SeededWideTextsReadAsTheOldCopiesReadThem)
{
    kp::text::testing::RandomText random(0x5EED0004);
    for (size_t i = 0; i < kp::text::testing::kRandomCases / 10; ++i) {
        std::u16string wide;
        const size_t n = random.Bits() % 12;
        for (size_t k = 0; k < n; ++k) {
            const uint64_t bits = random.Bits();
            // Mostly ASCII, then Latin-1, the rest of the plane, surrogates alone or paired.
            wide += char16_t(bits % 4 == 0 ? (bits >> 8) % 0x80 : bits % 4 == 1 ? (bits >> 8) % 0x100 : (bits >> 8) % 0x10000);
        }
        ExpectUtf8Agree(wide);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
