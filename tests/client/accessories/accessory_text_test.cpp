/*
 * Checks the text helpers of the accessories without a device or COM. Reply fields are parsed into
 * numbers, error codes are sorted into not mounted and others, and status texts are judged stale
 * by their tick.
 */
#include <gtest/gtest.h>

#include "client/accessory_framework/accessory_text.h"

namespace kavroqx {
namespace {

TEST(AccessoryText, ReplyFieldsReadLikeStrtolAndRepeatTheLast)
{
    // Each field is read up to the first character that is no digit: -20x gives -20 and 7.5 gives
    // 7. An empty field reads 0, and too large a number stops at INT32_MAX.
    EXPECT_EQ((std::vector<LONG>{3, 0, 0, 1}), ReadReplyFields("3,0,0,1", 4));
    EXPECT_EQ((std::vector<LONG>{-20, 7, 1}), ReadReplyFields("-20x,7.5, 1", 3));
    EXPECT_EQ((std::vector<LONG>{5, 9, 9, 9}), ReadReplyFields("5,9", 4));
    EXPECT_EQ((std::vector<LONG>{0, 0}), ReadReplyFields("", 2));
    EXPECT_EQ((std::vector<LONG>{0, 4}), ReadReplyFields(",4", 2));
    EXPECT_EQ((std::vector<LONG>{INT32_MAX}), ReadReplyFields("99999999999", 1));
    EXPECT_EQ("567", Right("1234567", 3));
    EXPECT_EQ("12", Right("12", 5));
}

TEST(AccessoryText, NotMountedCodesInEveryForm)
{
    struct Row {
        uint32_t code;
        bool notMounted;
    } rows[] = {
        {0xE00004BC, true},  {0xE00004BE, true},  {0xE00004BF, true},  {0xE01004BC, true},
        {0xE01104BE, true},  {0xE00004B8, false}, {0xE00004B9, false}, {0x80004005, false},
        {0xE00004BB, false}, {0, false},
    };
    // 04BC, 04BE and 04BF count with either upper half, E000 or the E010 and E011 variants; the
    // neighbour 04BB does not.
    for (const Row& row : rows) EXPECT_EQ(row.notMounted, IsNotMountedError(HRESULT(row.code))) << std::hex << row.code;
}

TEST(AccessoryText, TickFieldIsSignedAndComparedByDifference)
{
    EXPECT_EQ(1234, StatusTextTick("DEVICE VALUE: NOSEPIECE POSITION 0000001234 3"));
    EXPECT_EQ(int32_t(0x80000010u), StatusTextTick("DEVICE VALUE: X POSITION -2147483632 5"));
    EXPECT_EQ(42, StatusTextTick("DEVICE VALUE: ZDRIVE ZPOSITION 0000000042      -7"));
    EXPECT_EQ(0, StatusTextTick("DEVICE VALUE: NOSEPIECE ISMOUNTED 1"));

    // Nothing pending drops nothing.
    EXPECT_FALSE(IsStaleStatusText(0, int32_t(0x90000000u)));
    EXPECT_FALSE(IsStaleStatusText(0, -5));
    // Across the 2^31 wrap.
    EXPECT_FALSE(IsStaleStatusText(0x7FFFFFF0u, int32_t(0x80000010u)));
    // This text is 16 ticks behind the pending one, so it is stale; 0x80000010 is 32 ahead and
    // counts as newer despite its negative sign.
    EXPECT_TRUE(IsStaleStatusText(0x7FFFFFF0u, int32_t(0x7FFFFFE0u)));
    // Across the 2^32 wrap.
    EXPECT_FALSE(IsStaleStatusText(0xFFFFFFF0u, 0x10));
    EXPECT_TRUE(IsStaleStatusText(0x10u, int32_t(0xFFFFFFF0u)));
    EXPECT_FALSE(IsStaleStatusText(500, 500));
}

}  // namespace
}  // namespace kavroqx
