// The one loader of the log settings against the microscope device's and the laser device's
// loaders it replaced, each kept here as it was, over values of each kind in the test's registry:
// the same level and size limit set, the same values kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "server/log/log_settings.h"

namespace {

using qxs::ParseDecimalSetting;
using qxs::RegistryTextKinds;

// Returns true only when the query succeeds, the type is accepted and the text is not empty, so a
// stored empty string counts as missing. A REG_EXPAND_SZ value passes only with expandableToo,
// which the microscope loader sets and the laser loader does not.
bool OldReadText(HKEY key, const char* name, char (&text)[257], bool expandableToo)
{
    text[0] = '\0';
    DWORD type = 0;
    DWORD size = 256;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    // The query may fill all 256 bytes it was offered without a terminator, so the extra byte ends
    // the text inside the array.
    text[256] = '\0';
    return rc == LONG(ERROR_SUCCESS) && (type == REG_SZ || (expandableToo && type == REG_EXPAND_SZ)) &&
           text[0] != '\0';
}

HKEY OldOpenOrCreate(const char* path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != LONG(ERROR_SUCCESS))
        return nullptr;
    return key;
}

// server/device/device_registry_settings.cpp: CKavroQxDevice::LoadLogSettings, on its members.
void OldDeviceLoadLogSettings(DWORD& m_dwLogLevel, int& m_nLogSizeLimit)
{
    HKEY key = OldOpenOrCreate(qxs::kLogSettingsKey);
    if (!key) return;
    char text[257];
    // A value that cannot be read leaves its member as it was, and both setters below still run,
    // so the members' own values then become the global ones. Only a key that fails to open leaves
    // the globals alone.
    if (OldReadText(key, "LogLevel", text, true)) m_dwLogLevel = DWORD(ParseDecimalSetting(text));
    if (OldReadText(key, "FileSize", text, true)) m_nLogSizeLimit = int(ParseDecimalSetting(text));
    RegCloseKey(key);
    qxs::SetLogLevel(m_dwLogLevel);
    qxs::SetLogFileSize(m_nLogSizeLimit);
}

// server/laser/laser_device_commands.cpp: CKavroLaserDevice::LoadLogSettings.
void OldLaserLoadLogSettings()
{
    HKEY key = OldOpenOrCreate(qxs::kLogSettingsKey);
    if (!key) return;
    char text[257];
    // An unreadable value becomes 0 here rather than keeping the current setting: an expandable
    // "12" is refused by its type, so 0 is what gets set.
    const LONG level = OldReadText(key, "LogLevel", text, false) ? ParseDecimalSetting(text) : 0;
    const LONG size = OldReadText(key, "FileSize", text, false) ? ParseDecimalSetting(text) : 0;
    RegCloseKey(key);
    qxs::SetLogLevel(DWORD(level));
    qxs::SetLogFileSize(size);
}

// server/log/log_settings.cpp: LoadLogFileSize.
void OldLoadLogFileSize()
{
    using namespace qxs;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kLogSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != LONG(ERROR_SUCCESS))
        return;
    char text[257] = {};
    DWORD type = 0;
    DWORD size = 256;
    LONG rc = RegQueryValueExA(key, "FileSize", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    // Unlike in the laser loader, a missing, mistyped or empty value returns before the setter, so
    // the limit in force stays.
    if (rc != LONG(ERROR_SUCCESS) || (type != REG_SZ && type != REG_EXPAND_SZ) || text[0] == '\0')
        return;
    SetLogFileSize(ParseDecimalSetting(text));
}

// The kept loader as each device now calls it.
void NewDeviceLoadLogSettings(DWORD& m_dwLogLevel, int& m_nLogSizeLimit)
{
    // The loader takes the limit as a LONG reference while the member is an int, so a copy goes in
    // and comes back only when the loader returns true.
    LONG megabytes = m_nLogSizeLimit;
    if (qxs::LoadLogSettings(m_dwLogLevel, megabytes, RegistryTextKinds::PlainOrExpandable))
        m_nLogSizeLimit = int(megabytes);
}
void NewLaserLoadLogSettings()
{
    DWORD level = 0;
    LONG megabytes = 0;
    qxs::LoadLogSettings(level, megabytes, RegistryTextKinds::PlainOnly);
}

struct Value {
    DWORD type;  // 0: no value
    std::string text;
};

void Store(const char* name, const Value& value)
{
    HKEY key = OldOpenOrCreate(qxs::kLogSettingsKey);
    ASSERT_NE(key, nullptr);
    // Deleting first makes type 0 mean an absent value; the result is ignored because there may be
    // nothing to delete.
    RegDeleteValueA(key, name);
    if (value.type != 0) {
        ASSERT_EQ(RegSetValueExA(key, name, 0, value.type, reinterpret_cast<const BYTE*>(value.text.c_str()),
                                 DWORD(value.text.size() + 1)),
                  LONG(ERROR_SUCCESS));
    }
    RegCloseKey(key);
}

// What one load leaves behind: the caller's own values and the global ones, compared member by
// member. The laser loaders take no members, so their runs fill level and size with 0.
struct Outcome {
    DWORD level, globalLevel;
    int size;
    LONG globalSize;
    bool operator==(const Outcome&) const = default;
};

const std::vector<Value>& SettingValues()
{
    static const std::vector<Value> values = {
        {0, ""}, {REG_SZ, ""}, {REG_SZ, "2"}, {REG_SZ, " 3"}, {REG_SZ, "1MB"}, {REG_SZ, "0"}, {REG_SZ, "-1"},
        {REG_SZ, "7"}, {REG_SZ, "4294967297"}, {REG_SZ, "abc"}, {REG_EXPAND_SZ, "1"}, {REG_EXPAND_SZ, "12"},
    };
    return values;
}

TEST(LogSettingsLoad, TheLogSizeLoadsAsItsOldLoaderDid)
{
    for (const Value& size : SettingValues()) {
        Store("FileSize", size);
        // 9 marks a limit that no loader touched. It is set again before the second loader so that
        // the first one's result cannot pass for its own.
        qxs::SetLogFileSize(9);
        OldLoadLogFileSize();
        const LONG old = qxs::LogFileSizeMegabytes();
        qxs::SetLogFileSize(9);
        qxs::LoadLogFileSize();
        EXPECT_EQ(old, qxs::LogFileSizeMegabytes()) << '"' << size.text << "\" (" << size.type << ')';
    }
}

TEST(LogSettingsLoad, BothDevicesLoadAsTheirOldLoadersDid)
{
    const std::vector<Value>& values = SettingValues();
    for (const Value& level : values) {
        for (const Value& size : values) {
            Store("LogLevel", level);
            Store("FileSize", size);
            const std::string what = "level \"" + level.text + "\" (" + std::to_string(level.type) + "), size \"" +
                                     size.text + "\" (" + std::to_string(size.type) + ")";
            // Two starting levels, because a load can hide behind an equal start: an expandable
            // "1" read by the device changes nothing visible from 1 but does from 3.
            for (const DWORD startLevel : {DWORD(1), DWORD(3)}) {
                auto device = [&](auto load) {
                    qxs::SetLogLevel(startLevel);
                    qxs::SetLogFileSize(9);
                    // The member limit 33 differs from the global 9, which shows whether an
                    // unreadable size still pushes the member into the global limit, as the old
                    // loader does, or leaves the global alone.
                    Outcome o{startLevel, 0, 33, 0};
                    load(o.level, o.size);
                    o.globalLevel = qxs::LogLevel();
                    o.globalSize = qxs::LogFileSizeMegabytes();
                    return o;
                };
                EXPECT_EQ(device(OldDeviceLoadLogSettings), device(NewDeviceLoadLogSettings)) << "device, " << what;
                auto laser = [&](auto load) {
                    qxs::SetLogLevel(startLevel);
                    qxs::SetLogFileSize(9);
                    load();
                    return Outcome{0, qxs::LogLevel(), 0, qxs::LogFileSizeMegabytes()};
                };
                EXPECT_EQ(laser(OldLaserLoadLogSettings), laser(NewLaserLoadLogSettings)) << "laser, " << what;
            }
        }
    }
}

}  // namespace
