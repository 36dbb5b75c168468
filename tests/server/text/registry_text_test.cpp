// The one registry text reader against the three it replaced (the microscope device's, the laser
// device's, the log size's), each kept here as it was, on values of every kind and length in the
// test's own registry.
#include "server/text/registry_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "tests/platform/text/random_text.h"

namespace {

// Kinds the platform names no constant for, as the registry stores them.
constexpr DWORD kBinaryKind = 3;
constexpr DWORD kMultiTextKind = 7;

constexpr const char* kKey = "Software\\Kavro\\DoZud\\TextToolkitTest";

// server/device/device_registry_settings.cpp: ReadText.
bool OldDeviceReadText(HKEY key, const char* name, char (&text)[257])
{
    text[0] = '\0';
    DWORD type = 0;
    DWORD size = 256;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    text[256] = '\0';
    return rc == LONG(ERROR_SUCCESS) && (type == REG_SZ || type == REG_EXPAND_SZ) && text[0] != '\0';
}

// server/laser/laser_device_commands.cpp: ReadText.
bool OldLaserReadText(HKEY key, const char* name, char (&text)[257])
{
    text[0] = '\0';
    DWORD type = 0;
    DWORD size = 256;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    text[256] = '\0';
    return rc == LONG(ERROR_SUCCESS) && type == REG_SZ && text[0] != '\0';
}

// server/log/log_settings.cpp: LoadLogFileSize's reading.
bool OldLogSettingsReadText(HKEY key, const char* name, char (&text)[257])
{
    std::memset(text, 0, sizeof text);
    DWORD type = 0;
    DWORD size = 256;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    return !(rc != LONG(ERROR_SUCCESS) || (type != REG_SZ && type != REG_EXPAND_SZ) || text[0] == '\0');
}

// Where a reader said yes, the texts must match; where no, only the verdict counts (the callers
// never read the buffer then).
void ExpectReadersAgree(HKEY key, const char* name, const std::string& what)
{
    using qxs::RegistryTextKinds;
    char old[257];
    char kept[257];
    struct Pair {
        bool (*old)(HKEY, const char*, char (&)[257]);
        RegistryTextKinds kinds;
        const char* caller;
    } pairs[] = {
        {OldDeviceReadText, RegistryTextKinds::PlainOrExpandable, "device"},
        {OldLaserReadText, RegistryTextKinds::PlainOnly, "laser"},
        {OldLogSettingsReadText, RegistryTextKinds::PlainOrExpandable, "log size"},
    };
    for (const Pair& pair : pairs) {
        const bool oldRead = pair.old(key, name, old);
        const bool keptRead = qxs::ReadRegistryText(key, name, kept, pair.kinds);
        EXPECT_EQ(oldRead, keptRead) << pair.caller << ", " << what;
        if (oldRead && keptRead) {
            EXPECT_STREQ(old, kept) << pair.caller << ", " << what;
        }
    }
}

// False when the registry refuses that kind or length (a DWORD of other than four bytes): such a
// value cannot be there to read.
bool SetValue(HKEY key, DWORD type, const std::string& data)
{
    return RegSetValueExA(key, "Value", 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())) ==
           LONG(ERROR_SUCCESS);
}

TEST(RegistryText, TheOldReadersAgreeOnEveryKindAndLength)
{
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
    HKEY key = qxs::OpenOrCreateUserKey(kKey);
    ASSERT_NE(key, nullptr);
    ExpectReadersAgree(key, "Missing", "a missing value");
    const DWORD types[] = {REG_SZ, REG_EXPAND_SZ, kMultiTextKind, kBinaryKind, REG_DWORD};
    const size_t lengths[] = {0, 1, 2, 3, 4, 255, 256, 257, 300};
    std::map<DWORD, int> stored;
    for (DWORD type : types) {
        for (size_t length : lengths) {
            // Terminated and not, a zero first byte among them.
            for (const std::string& data : {std::string(length, '7') + '\0', std::string(length, '7'),
                                            length ? '\0' + std::string(length - 1, '7') : std::string()}) {
                if (!SetValue(key, type, data)) continue;
                ++stored[type];
                ExpectReadersAgree(key, "Value", "type " + std::to_string(type) + ", " + std::to_string(data.size()) + " bytes");
            }
        }
    }
    EXPECT_GT(stored[REG_SZ], 20);
    EXPECT_GT(stored[REG_EXPAND_SZ], 20);
    EXPECT_GT(stored[REG_DWORD], 0);
    kp::text::testing::RandomText random(0x5EED0005);
    for (size_t i = 0; i < 2000; ++i) {
        const DWORD type = types[random.Bits() % std::size(types)];
        if (!SetValue(key, type, random.Next() + (random.Bits() % 2 ? std::string(1, '\0') : std::string()))) continue;
        ExpectReadersAgree(key, "Value", "a seeded value of type " + std::to_string(type));
        if (::testing::Test::HasFailure()) break;
    }
    RegCloseKey(key);
}

TEST(RegistryText, TheKeyIsCreatedWhenMissing)
{
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
    HKEY key = qxs::OpenOrCreateUserKey(kKey);
    ASSERT_NE(key, nullptr);
    RegCloseKey(key);
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &opened), LONG(ERROR_SUCCESS));
    RegCloseKey(opened);
}

}  // namespace
