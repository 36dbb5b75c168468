// Window selection, device information, buzzers, installation flags, firmware versions and
// the timed-command flag of "QxCommand.ini".
#include <cstring>
#include <string>

#include "platform/base/text.h"
#include "platform/text/comma_fields.h"
#include "simulator/settings/common_process.h"
#include "simulator/settings/ini_fields.h"

namespace {
// Ties an ini key to its field through a member pointer, so reading and writing share one list and
// cannot disagree on names.
struct InstallKey {
    const char* key;
    int32_t InstallationStatus::*flag;
};
const InstallKey kInstallKeys[] = {
    {"Objectives", &InstallationStatus::Objectives}, {"ObjectivesNoLyra", &InstallationStatus::ObjectivesNoLyra},
    {"Condenser", &InstallationStatus::Condenser},   {"Filter1", &InstallationStatus::Filter1},
    {"Filter2", &InstallationStatus::Filter2},       {"EXFilter", &InstallationStatus::EXFilter},
    {"BAFilter", &InstallationStatus::BAFilter},     {"Mirror", &InstallationStatus::Mirror},
    {"MicroMeter", &InstallationStatus::MicroMeter}, {"OpticalPath", &InstallationStatus::OpticalPath},
    {"Bottom", &InstallationStatus::Bottom},         {"PiezoZ", &InstallationStatus::PiezoZ},
    {"ZDrive", &InstallationStatus::ZDrive},         {"XDrive", &InstallationStatus::XDrive},
    {"YDrive", &InstallationStatus::YDrive},         {"Lyra", &InstallationStatus::Lyra},
    {"Shutter1", &InstallationStatus::Shutter1},     {"Shutter2", &InstallationStatus::Shutter2},
    {"DSC1", &InstallationStatus::DSC1},             {"DSC2", &InstallationStatus::DSC2},
    {"DiaLamp", &InstallationStatus::DiaLamp},       {"EpiLamp", &InstallationStatus::EpiLamp},
    {"Lumetra", &InstallationStatus::Lumetra},
};

// A setting with its section and range. The default serves both an absent and an out-of-range
// entry: Qx-EMain accepts 0 to 2, so 3 is read as 1.
struct DeviceKey {
    const char* section;
    const char* key;
    int32_t DeviceInfo::*value;
    int32_t defaultValue;
    int32_t hi;  // accepted 0..hi, otherwise the default
};
const DeviceKey kDeviceKeys[] = {
    {"DeviceInfo", "USBCommunicateState", &DeviceInfo::USBCommunicateState, 1, 1},
    {"DeviceInfo", "Qx-EMain", &DeviceInfo::QxEMain, 1, 2},
    {"DeviceInfo", "HUB-A", &DeviceInfo::HubA, 0, 1},
    {"DeviceInfo", "HUB-B", &DeviceInfo::HubB, 0, 1},
    {"DeviceInfo", "Remote", &DeviceInfo::Remote, 0, 1},
    {"DeviceInfo", "Ergo", &DeviceInfo::Ergo, 0, 1},
    {"DeviceInfo", "JOYStick", &DeviceInfo::JOYStick, 0, 1},
    {"DeviceInfo", "LimitFlag", &DeviceInfo::LimitFlag, 0, 1},
    {"Buzzer", "BuzzerEMain", &DeviceInfo::BuzzerEMain, 0, 1},
    {"Buzzer", "BuzzerRemote", &DeviceInfo::BuzzerRemote, 0, 1},
};

// Settings held in a single byte, which have no range of their own and are written in hexadecimal.
struct ByteKey {
    const char* key;
    uint8_t DeviceInfo::*value;
    int32_t defaultValue;
};
// The key texts must stay spelled as they are, or entries in existing settings files would no
// longer be found.
const ByteKey kByteKeys[] = {
    {"DeviceType", &DeviceInfo::DeviceType, 64},
    {"StatusChangeInfo", &DeviceInfo::StatusChangeInfo, 0},
    {"StatusPageNummber", &DeviceInfo::StatusPageNummber, 0},
};

// A record its settings leave out. The shipped settings name "V5.00": the focus hold's signals
// and keep-Z are there, and the additional database entries stay the server's to lend (the
// simulator's own catalogue ends at record 8).
const char kVersionDefault[] = "1.0.0,0x0000,ABA,";
}  // namespace

// The two flags come from different files. Values outside 0 to 3 and 0 to 1 respectively are read
// as 0.
int CCommonProcess::ReadWindowSelection(CDummyData& data) const {
    data.IsShowWindow = qx::ReadIntIn(Path(IniFile::Command), "ShowWindow", "IsShowWindow", 0, 0, 3, 0);
    data.IsSDKInput = qx::ReadIntIn(Path(IniFile::Application), "KeyboardCtl", "IsSDKInput", 0, 0, 1, 0);
    return 0;
}

// Writes back only the window choice; IsSDKInput is left as it stands in its file.
int CCommonProcess::WriteWindowSelection(const CDummyData& data) const {
    return WriteInt(Path(IniFile::Command), "ShowWindow", "IsShowWindow", data.IsShowWindow);
}

// Type 0 to 5 is accepted, and anything else becomes 1.
int CCommonProcess::ReadLyraType(CDummyData& data) const {
    data.Lyra.LyraType = qx::ReadIntIn(Path(IniFile::Command), "DeviceInfo", "LyraType", 1, 0, 5, 1);
    return 0;
}

int CCommonProcess::ReadDeviceInfo(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    for (const auto& k : kByteKeys) {
        // The cast keeps the low eight bits, so 256 would be stored as 0.
        data.Device.*k.value = static_cast<uint8_t>(ReadInt("DeviceInfo", k.key, k.defaultValue, file));
    }
    for (const auto& k : kDeviceKeys) {
        data.Device.*k.value = qx::ReadIntIn(file, k.section, k.key, k.defaultValue, 0, k.hi, k.defaultValue);
    }
    return 0;
}

int CCommonProcess::WriteDeviceInfo(const CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    for (const auto& k : kByteKeys) {
        // Two hex digits cover the whole byte: the default device type 64 is written as "0x40".
        if (WriteString(file, "DeviceInfo", k.key, qx::Format("0x%02X", data.Device.*k.value).c_str()) != 0) {
            return 1;
        }
    }
    for (const auto& k : kDeviceKeys) {
        // The first failure ends the call with 1, leaving the keys before it already written.
        if (WriteInt(file, k.section, k.key, data.Device.*k.value) != 0) {
            return 1;
        }
    }
    return 0;
}

// Values outside a flag's accepted set become 0 instead of being clamped. Objectives takes 0, 1 or
// 2, ObjectivesNoLyra only 0 or 2, and the other flags 0 or 1.
int CCommonProcess::ReadInstallationStatus(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    InstallationStatus& s = data.Installed;
    for (const auto& k : kInstallKeys) {
        const int32_t value = ReadInt("InstallationStatus", k.key, 0, file);
        // Comparing member pointers picks out the two special flags without depending on their
        // place in the table.
        if (k.flag == &InstallationStatus::Objectives) {
            s.*k.flag = value >= 0 && value <= 2 ? value : 0;
        } else if (k.flag == &InstallationStatus::ObjectivesNoLyra) {
            s.*k.flag = value == 2 ? 2 : 0;
        } else {
            s.*k.flag = value == 1 ? 1 : 0;
        }
    }
    // Must follow the loop, because it replaces the value read from the "Lyra" key. Objectives 1
    // sets Lyra to 1 even if the file says 0; Objectives 0 or 2 clears it.
    s.Lyra = s.Objectives == 1 ? 1 : 0;
    return 0;
}

// Lyra is written like the other flags, but the next read derives it from Objectives again.
int CCommonProcess::WriteInstallationStatus(const CDummyData& data) const {
    for (const auto& k : kInstallKeys) {
        if (WriteInt(Path(IniFile::Command), "InstallationStatus", k.key, data.Installed.*k.flag) != 0) {
            return 1;
        }
    }
    return 0;
}

// Fills the record with defaults first, then lets each acceptable field replace its own part. One
// bad field therefore does not spoil the others: an overlong version text leaves "1.0.0" but the
// checksum and program name are still taken.
void CCommonProcess::ReadVersion(int index, FirmwareVersion& version) const {
    char text[60] = {};
    if (ReadString(Path(IniFile::Command), "Version", std::to_string(index).c_str(), sizeof text, text) != 0) {
        // Taking the default text through the same parsing keeps a single path for absent and
        // present entries.
        std::strcpy(text, kVersionDefault);
    }
    version.Index = static_cast<uint8_t>(index);
    std::strcpy(version.Version, "1.0.0");
    version.Checksum = 0;
    std::strcpy(version.ProgramName, "ABA");
    // A field missing its comma takes its default, and so do the ones after it.
    const std::vector<std::string> fields = kp::text::CommaEndedFields(text, 3);
    // The length limit guards the strcpy; it equals the precision WriteVersions uses for this
    // field.
    if (fields.size() >= 1 && !fields[0].empty() && fields[0].size() <= 6) {
        std::strcpy(version.Version, fields[0].c_str());
    }
    if (fields.size() >= 2) {
        const std::string& f = fields[1];
        // The length test leaves at most four digits after "0x", which is what 16 bits can hold.
        // CheckHexText answers 1 for accepted text, hence the comparison with 1.
        if (f.size() >= 3 && f.size() <= 6 && CheckHexText(f.c_str(), 4, 1) == 1) {
            uint16_t checksum = 0;
            const std::string digits = f.substr(2);  // right-aligned in four places
            for (char c : digits) {
                // Each digit shifts the earlier ones up by four bits: "0x1A2B" runs through 1, 26
                // and 418 to 6699, and "0x1F" ends at 31.
                checksum = static_cast<uint16_t>(checksum * 16 + HexDigitValue(c));
            }
            version.Checksum = checksum;
        }
    }
    // Eight characters is the limit here, again the same as in the writer's format.
    if (fields.size() >= 3 && !fields[2].empty() && fields[2].size() <= 8) {
        std::strcpy(version.ProgramName, fields[2].c_str());
    }
}

// Records are keyed by their plain index, starting at "0". An absent record gets defaults, so the
// call returns 0 regardless.
int CCommonProcess::ReadVersions(CDummyData& data) const {
    for (int i = 0; i < kFirmwareRecords; ++i) {
        ReadVersion(i, data.Versions[i]);
    }
    return 0;
}

int CCommonProcess::WriteVersions(const CDummyData& data) const {
    for (int i = 0; i < kFirmwareRecords; ++i) {
        const FirmwareVersion& v = data.Versions[i];
        // The precisions cap the texts at the lengths ReadVersion accepts, and four hex digits
        // hold the full checksum. The last comma is needed, or the program name would be read back
        // as its default.
        const std::string text = qx::Format("%.6s,0x%04X,%.8s,", v.Version, v.Checksum, v.ProgramName);
        if (WriteString(Path(IniFile::Command), "Version", std::to_string(i).c_str(), text.c_str()) != 0) {
            return 1;
        }
    }
    return 0;
}

// One setting drives both flags, so they are equal after a read. The number is stored as it is,
// not reduced to 0 or 1.
int CCommonProcess::ReadRandomTime(CDummyData& data) const {
    const int32_t value = ReadInt("WaitTime", "isRandomTime", 0, Path(IniFile::Command));
    data.IsRandomTime = value;
    data.IsRandomTimeQM5R = value;
    return 0;
}
