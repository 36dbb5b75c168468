// The common checks and conversions, table by table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "simulator/settings/common_process.h"

// A result of 0 means accepted and 1 refused. The type decides what else is allowed: types 0 and 1
// take an empty text, type 3 does not, and "-1" passes under type 0 but fails under type 3. The
// limits are those of a signed 32-bit number, so 2147483647 is the largest text taken and
// -2147483648 still passes.
TEST(CommonHelpers, CheckNumberTextAcceptsOnlyTheCanonicalDecimal) {
    const struct {
        const char* text;
        int type;
        int expected;
    } cases[] = {
        {"0", 3, 0},          {"00", 3, 1},          {"+1", 3, 1},          {"-1", 3, 1},  {"1 ", 3, 1},
        {"", 3, 1},           {"-1", 0, 0},          {"", 0, 0},            {"", 1, 0},    {"12", 2, 1},
        {"2147483647", 3, 0}, {"2147483648", 3, 1},  {"-2147483648", 1, 0}, {"-2147483649", 0, 1},
        {"4294967296", 0, 1},  // would wrap to 0 in 32 bits and still not be canonical
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCommonProcess::CheckNumberText(c.text, c.type), c.expected) << '"' << c.text << "\" type " << c.type;
    }
}

// The text stands for four hex digits, command pair first. A shorter text fills from the right, so
// "A0" reads as 00A0, and digits past the fourth are ignored, as in "21a0ff". In "zz01" the
// unreadable pair gives 0 while the other pair is still read.
TEST(CommonHelpers, ParseCommandKeyRightAlignsShortTexts) {
    const struct {
        const char* text;
        BYTE command;
        BYTE unit;
    } cases[] = {{"21A0", 0x21, 0xA0}, {"A0", 0x00, 0xA0}, {"21a0ff", 0x21, 0xA0}, {"", 0, 0}, {"zz01", 0x00, 0x01}};
    for (const auto& c : cases) {
        const CommandKey key = CCommonProcess::ParseCommandKey(c.text);
        EXPECT_EQ(key.Command, c.command) << c.text;
        EXPECT_EQ(key.Unit, c.unit) << c.text;
    }
    // The expected value holds on a little-endian host, where the conversion swaps the two bytes.
    EXPECT_EQ(CCommonProcess::HostToNet16(0x21A0), 0xA021);  // the readers' number of the pair
}

TEST(CommonHelpers, ConnectionPatternAndLimitState) {
    const int patterns[3][3] = {{5, 6, 7}, {0, 2, 4}, {1, 3, 5}};
    for (int body = 0; body < 3; ++body) {
        for (int hub = 0; hub < 3; ++hub) {
            EXPECT_EQ(CCommonProcess::GetConnectionPattern(body, hub), patterns[body][hub]) << body << "," << hub;
        }
    }
    // The limits themselves count as reached: 5 with limits 5 and 10 gives 1, 10 gives 2, and 7
    // between them gives 0.
    EXPECT_EQ(CCommonProcess::GetLimitState(5, 5, 10), 1);
    EXPECT_EQ(CCommonProcess::GetLimitState(10, 5, 10), 2);
    EXPECT_EQ(CCommonProcess::GetLimitState(7, 5, 10), 0);
    // With the limits crossed, 8 is both below 9 and above 3; the expected 1 shows that the lower
    // limit takes precedence.
    EXPECT_EQ(CCommonProcess::GetLimitState(8, 9, 3), 1);
}

// A result of 0 means accepted. Main body 1 accepts ports 1 to 4 here and main body 2 accepts 1,
// 2, 5 and 6; each refuses the other's set. A repeated port, a port of 0 or 7, and main body 0 are
// refused too.
TEST(CommonHelpers, LightPathPortsDependOnTheMainBody) {
    auto data = std::make_unique<CDummyData>();
    const struct {
        uint16_t ports[4];
        int mainBody;
        int expected;
    } cases[] = {
        {{1, 2, 3, 4}, 1, 0}, {{1, 2, 3, 4}, 2, 1}, {{1, 2, 5, 6}, 2, 0}, {{1, 2, 5, 6}, 1, 1},
        {{1, 1, 2, 3}, 1, 1}, {{1, 1, 2, 3}, 2, 1}, {{1, 2, 3, 7}, 1, 1}, {{0, 1, 2, 3}, 1, 1},
        {{1, 2, 3, 4}, 0, 1},
    };
    for (const auto& c : cases) {
        data->Device.QxEMain = c.mainBody;
        EXPECT_EQ(CCommonProcess::CheckLightPathPorts(*data, c.ports[0], c.ports[1], c.ports[2], c.ports[3]), c.expected)
            << c.ports[0] << c.ports[1] << c.ports[2] << c.ports[3] << " main " << c.mainBody;
    }
    // Four characters and the terminator fill the buffer exactly. The second call fails and must
    // leave the name from the first one untouched.
    char name[5] = "xxxx";
    EXPECT_EQ(CCommonProcess::GetLightPathName(6, name), 0);
    EXPECT_STREQ(name, "B100");
    EXPECT_NE(CCommonProcess::GetLightPathName(7, name), 0);
    EXPECT_STREQ(name, "B100");
}

TEST(CommonHelpers, HexParsing) {
    const struct {
        const char* text;
        int result;
        BYTE value;
    } cases[] = {{"G", 1, 99}, {"0", 0, 0}, {"F", 0, 15}, {"1F", 0, 31}, {"", 0, 0}, {"1G", 1, 99}, {"ff", 0, 255}};
    for (const auto& c : cases) {
        // Each row starts from 99, a value no accepted row expects, so the refused rows prove that
        // the output is left alone. An empty text is accepted and writes 0.
        BYTE value = 99;
        EXPECT_EQ(CCommonProcess::ParseHexByte(c.text, &value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    char field[] = "0x1F";
    // The second argument is the fallback for a text without the 0x prefix. Once the prefix is
    // there, bad digits give 0 and not the fallback.
    EXPECT_EQ(ParseHexField(field, 7), 0x1F);
    char bad[] = "0xZ";
    EXPECT_EQ(ParseHexField(bad, 7), 0);
    char plain[] = "1F";
    EXPECT_EQ(ParseHexField(plain, 7), 7);
    EXPECT_EQ(CheckHexText("0x12", 4, 1), 1);
    EXPECT_EQ(CheckHexText("0x1", 4, 1), 0);
    EXPECT_EQ(CheckHexText("1x12", 4, 1), 0);
}

TEST(CommonHelpers, TrimTrailingBlanksKeepsTheFirstCharacter) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {{"AB  ", "AB"}, {"A B", "A B"}, {"   ", " "}, {"", ""}};
    for (const auto& c : cases) {
        char text[16];
        // The trim works in place, so each literal is first copied into a writable buffer.
        std::strcpy(text, c.text);
        CCommonProcess::TrimTrailingBlanks(text);
        EXPECT_STREQ(text, c.expected) << '"' << c.text << '"';
    }
    std::string unterminated(300, ' ');  // no terminator in the first 255 characters: unchanged
    CCommonProcess::TrimTrailingBlanks(unterminated.data());
    EXPECT_EQ(unterminated, std::string(300, ' '));
}

// A result of 0 means well formed. A single digit may stand alone, but "12" is refused, and the
// second half of a range needs its own fraction, so "1.4-2" fails.
TEST(CommonHelpers, CheckNATextStaysInsideTheTextAndTheField) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"1.40", 0},  {"0.75-1.40", 0}, {"A.40", 1}, {".75", 1},   {"1", 0},
                 {"1.40-", 1}, {"1.4-2", 1},      {"12", 1},   {"1.4-2.x", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(CCommonProcess::CheckNAText(c.text), c.expected) << c.text;
    }
    // A short text in its field followed by leftovers of an older, longer one: only the text counts.
    char field[11] = {'1', '.', '4', '0', '\0', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(CCommonProcess::CheckNAText(field), 0);
    // A full field without a terminator is read up to its end and no further (ASan watches).
    auto exact = std::make_unique<char[]>(11);
    // Copying exactly 11 bytes leaves out the literal's terminator. The nine characters of the
    // range are followed by two that do not belong to it, and the text still passes.
    std::memcpy(exact.get(), "0.75-1.40xx", 11);
    EXPECT_EQ(CCommonProcess::CheckNAText(exact.get()), 0);
}

TEST(CommonHelpers, FindAnalyzerPosition) {
    auto data = std::make_unique<CDummyData>();
    FilterTurretsBlock& t = data->FilterTurrets;
    std::strcpy(t.FilterBlocks[7].Code, "ANALY");
    std::strcpy(t.FilterBlocks[8].Code, "GFP");
    // Each value is an index into FilterBlocks, so positions 1 and 2 hold the analyzer and
    // positions 3 to 6 hold GFP.
    const int32_t mounted[6] = {7, 7, 8, 8, 8, 8};
    std::memcpy(t.Filter1.Mounted, mounted, sizeof mounted);

    // Position 1 holds the analyzer, so the search moves past position 2 and stops at 3.
    t.Filter1.PositionStatus = 1;
    CCommonProcess::FindAnalyzerPosition(*data);
    EXPECT_EQ(t.FirstNotAnalyPos, 3);

    // Position 4 holds no analyzer, so it is itself the answer, although 3 would also qualify.
    t.Filter1.PositionStatus = 4;
    CCommonProcess::FindAnalyzerPosition(*data);
    EXPECT_EQ(t.FirstNotAnalyPos, 4);

    // All six hold the analyzer: the stored position stands.
    for (int32_t& m : t.Filter1.Mounted) {
        m = 7;
    }
    // The call before left 4 here, so the stored value is set afresh before the case that must not
    // change it.
    t.FirstNotAnalyPos = 5;
    t.Filter1.PositionStatus = 5;
    CCommonProcess::FindAnalyzerPosition(*data);
    EXPECT_EQ(t.FirstNotAnalyPos, 5);
}

// The result is the IEEE 754 single-precision pattern. For -2.0 the sign bit is set, so the
// pattern is negative as a signed 32-bit number and the expected value is cast from unsigned.
TEST(CommonHelpers, FloatToBits) {
    EXPECT_EQ(FloatToBits(1.0f), 0x3F800000);
    EXPECT_EQ(FloatToBits(-2.0f), static_cast<int32_t>(0xC0000000u));
}
