/*
 * Checks GUIDs as compile-time constants, as text in both directions and as freshly created
 * values. The sample is the fixed point: its text form is known, and the failure tests preset
 * outputs with it to show that a refused text changes nothing. Random GUIDs then go through every
 * formatter and parser in turn and must come back equal.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/base/errors.h"
#include "platform/base/guid.h"

namespace {

// Mixed case on purpose: parsing accepts both cases, while the text written out is upper case.
constexpr GUID kSample = kp::guid::Make("{0123abcd-4567-89AB-cdef-0011223344FF}");
static_assert(kSample.Data1 == 0x0123ABCDu && kSample.Data2 == 0x4567 && kSample.Data3 == 0x89AB);
// The last two groups of the text are bytes in reading order, so "cdef" gives 0xCD and 0xEF,
// unlike the first three groups, which are whole numbers.
static_assert(kSample.Data4[0] == 0xCD && kSample.Data4[1] == 0xEF && kSample.Data4[7] == 0xFF);
static_assert(kSample != GUID_NULL);

TEST(Guid, TextIsUpperCaseInBracesAndRoundTrips)
{
    // 38 characters and the terminator; the returned count includes the terminator.
    OLECHAR buf[39];
    ASSERT_EQ(39, StringFromGUID2(kSample, buf, 39));
    EXPECT_EQ(std::u16string(u"{0123ABCD-4567-89AB-CDEF-0011223344FF}"), buf);
    EXPECT_EQ("{0123ABCD-4567-89AB-CDEF-0011223344FF}", kp::guid::ToString(kSample));

    for (int i = 0; i < 50; ++i) {
        GUID g, back{}, iid{};
        ASSERT_EQ(S_OK, CoCreateGuid(&g));
        ASSERT_EQ(39, StringFromGUID2(g, buf, 80));
        ASSERT_EQ(S_OK, CLSIDFromString(buf, &back));
        ASSERT_EQ(S_OK, IIDFromString(buf, &iid));
        EXPECT_TRUE(IsEqualCLSID(g, back));
        EXPECT_TRUE(IsEqualIID(g, iid));
        ASSERT_TRUE(kp::guid::Parse(kp::guid::ToString(g), back));
        EXPECT_EQ(g, back);
    }
}

TEST(Guid, ShortBufferGivesZero)
{
    // One short: the text would fit but not its terminator. The marker in buf[0] shows that
    // nothing is written in part.
    OLECHAR buf[38] = {u'x'};
    EXPECT_EQ(0, StringFromGUID2(kSample, buf, 38));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(u'x', buf[0]);
    EXPECT_EQ(0, StringFromGUID2(kSample, nullptr, 39));
}

TEST(Guid, BadTextsAreRefusedAndLeaveTheOutputAlone)
{
    // Several of these have the right length of 38 characters, so a length check alone would let
    // them through; each position has to be checked for its brace, dash or digit.
    const std::u16string bad[] = {
        u"",
        u"0123ABCD-4567-89AB-CDEF-0011223344FF",      // no braces
        u"{0123ABCD-4567-89AB-CDEF-0011223344FF",     // no closing brace
        u"{0123ABCD-4567-89AB-CDEF-0011223344F}",     // one digit short
        u"{0123ABCD-4567-89AB-CDEF-0011223344FF} ",   // trailing blank
        u"{0123ABCD-4567-89AB-CDEF-0011223344FG}",    // not hex
        u"{0123ABCD-456789AB-CDEF--0011223344FF}",    // dash misplaced
        u"{0123ABCD 4567-89AB-CDEF-0011223344FF}",    // blank for dash
        u"{0123ABC\u0141-4567-89AB-CDEF-0011223344FF}",  // low byte of U+0141 is 'A'
        u"{+123ABCD-4567-89AB-CDEF-0011223344FF}",
        u"{not a guid, though its size is right}",
    };
    for (const auto& text : bad) {
        GUID out = kSample;
        EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(text.c_str(), &out)) << kp::guid::ToString(out);
        EXPECT_EQ(CO_E_CLASSSTRING, IIDFromString(text.c_str(), &out));
        EXPECT_EQ(kSample, out);
    }
    GUID out = kSample;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(nullptr, &out));
    EXPECT_EQ(E_INVALIDARG, CLSIDFromString(u"{0123ABCD-4567-89AB-CDEF-0011223344FF}", nullptr));
    EXPECT_FALSE(kp::guid::Parse("{0123ABCD-4567-89AB-CDEF-0011223344F}", out));
    EXPECT_EQ(kSample, out);
}

TEST(Guid, CreatedGuidsAreVersionFourAndDistinct)
{
    std::unordered_set<GUID> seen;
    for (int i = 0; i < 1000; ++i) {
        GUID g;
        ASSERT_EQ(S_OK, CoCreateGuid(&g));
        // The top four bits of Data3 hold the version, 4. The top two bits of Data4[0] hold the
        // variant, binary 10, so that byte lies between 0x80 and 0xBF.
        EXPECT_EQ(0x4000, g.Data3 & 0xF000);
        EXPECT_EQ(0x80, g.Data4[0] & 0xC0);
        // insert reports false in second when an equal GUID is already in the set.
        EXPECT_TRUE(seen.insert(g).second);
    }
    EXPECT_EQ(E_INVALIDARG, CoCreateGuid(nullptr));
}

}  // namespace
