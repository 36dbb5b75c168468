// The typed ini primitives against a real file.
#include <cstdint>
#include <limits>
#include <string>

#include "tests/simulator/settings_fixture.h"

namespace {
// The limits serve as the expected result for numbers that don't fit: "2147483648" is one above
// the maximum and must read as the maximum, neither wrapping round nor falling back to the
// default.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct IntCase {
    const char* value;  // null: key missing
    int32_t expected;
};
}  // namespace

class FileAccessTest : public SettingsTest {
protected:
    std::string file = UserPath("values.ini");
    // A null value writes the section without the key, while an empty string writes "K=", so a
    // missing key and an empty one stay separate cases.
    void Put(const char* value) { WriteFile(file, value ? std::string("[S]\nK=") + value + "\n" : "[S]\n"); }
};

TEST_F(FileAccessTest, ReadIntTakesDecimalAndLowerCaseHexElseTheDefault) {
    // The default passed below is 7, and no row spells a valid 7, so an expected 7 can only mean
    // that the text was refused.
    const IntCase cases[] = {
        {"0x1F", 31}, {"0x", 7},  {"0x1G", 7},    {"12a", 7},       {"-12", -12},    {"", 7},
        {"+5", 5},    {"+", 7},   {"0X1F", 7},    {"1.5", 7},       {nullptr, 7},    {"2147483648", kMax},
        {"-2147483649", kMin},   {"99999999999999999999", kMax},
    };
    for (const IntCase& c : cases) {
        Put(c.value);
        EXPECT_EQ(CSettingFileAccess::ReadInt("S", "K", 7, file.c_str()), c.expected) << (c.value ? c.value : "(missing)");
    }
}

TEST_F(FileAccessTest, ReadIntStrictAcceptsPlainDecimalOnly) {
    const struct {
        const char* value;
        int result;
        int32_t stored;
    } cases[] = {
        {"007", 0, 7}, {"-3", 0, -3}, {"+", 1, 99}, {"", 1, 99}, {"1a", 1, 99}, {"2.5", 1, 99}, {nullptr, 1, 99},
        // Only the first 59 characters are looked at, and they saturate.
        {"11111111111111111111111111111111111111111111111111111111111x", 0, kMax},
    };
    for (const auto& c : cases) {
        Put(c.value);
        // Reset to 99 on each pass: a refused read must return 1 and leave the caller's variable
        // as it was, and a number left from the row before can't hide a failure.
        int32_t value = 99;
        EXPECT_EQ(CSettingFileAccess::ReadIntStrict(file.c_str(), "S", "K", &value), c.result) << (c.value ? c.value : "(missing)");
        EXPECT_EQ(value, c.stored) << (c.value ? c.value : "(missing)");
    }
}

TEST_F(FileAccessTest, ReadFloatAcceptsDigitsAndOnePoint) {
    // A lone point counts as zero with success, whereas a lone sign is refused; 9 marks a variable
    // that was not written.
    const struct {
        const char* value;
        int result;
        float stored;
    } cases[] = {
        {"-0.25", 0, -0.25f}, {".", 0, 0.0f}, {".5", 0, 0.5f}, {"5.", 0, 5.0f},   {"+1.5", 0, 1.5f},
        {"1e3", 1, 9.0f},     {"1,5", 1, 9.0f}, {"1.2.3", 1, 9.0f}, {"+", 1, 9.0f}, {nullptr, 1, 9.0f},
    };
    for (const auto& c : cases) {
        Put(c.value);
        float value = 9.0f;
        EXPECT_EQ(CSettingFileAccess::ReadFloat(file.c_str(), "S", "K", &value), c.result) << (c.value ? c.value : "(missing)");
        EXPECT_FLOAT_EQ(value, c.stored) << (c.value ? c.value : "(missing)");
    }
}

TEST_F(FileAccessTest, ReadStringCutsToTheBufferAndReportsMissingOrEmpty) {
    Put("abcdef");
    // Four bytes hold three characters and the terminator, so "abcdef" becomes "abc", and the cut
    // still returns 0.
    char buffer[4] = {};
    EXPECT_EQ(CSettingFileAccess::ReadString(file.c_str(), "S", "K", sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "abc");
    Put("");
    EXPECT_EQ(CSettingFileAccess::ReadString(file.c_str(), "S", "K", sizeof buffer, buffer), 1);
    EXPECT_STREQ(buffer, "");
}

TEST_F(FileAccessTest, WritesAreDecimalAndAFailedWriteIsReported) {
    Put(nullptr);
    ASSERT_EQ(CSettingFileAccess::WriteInt(file.c_str(), "S", "A", -42), 0);
    // The lowest value has no positive counterpart in 32 bits, so code that negates before it
    // prints would fail here.
    ASSERT_EQ(CSettingFileAccess::WriteLong(file.c_str(), "S", "B", kMin), 0);
    EXPECT_EQ(CSettingFileAccess::ReadInt("S", "A", 0, file.c_str()), -42);
    EXPECT_EQ(CSettingFileAccess::ReadInt("S", "B", 0, file.c_str()), kMin);
    const std::string missingFolder = UserPath("no/such/folder/x.ini");
    EXPECT_EQ(CSettingFileAccess::WriteInt(missingFolder.c_str(), "S", "A", 1), 1);
}
