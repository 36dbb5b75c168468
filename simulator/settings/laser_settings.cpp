/*
 * Loads and saves the settings of two laser units, and checks the version and program name texts
 * of the second. For the first unit, small spec records describe the optical path, shutters and
 * AOTFs, and one pair of templates reads and writes them all. Readers replace bad values with
 * defaults and always return 0, while writers stop at the first failure and return 1. The command
 * and error tables are only read here, never written back.
 */
#include "simulator/settings/laser_settings.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/text/characters.h"
#include "platform/text/comma_fields.h"
#include "platform/text/decimal_number.h"
#include "simulator/settings/common_process.h"
#include "simulator/settings/ini_fields.h"

namespace {

// Each key holds the command in its high byte and the unit in its low byte. The order matters,
// because a key's index here is also the index of its row in CommandInfo.
std::vector<uint16_t> LaserKeys() {
    std::vector<uint16_t> keys = {0x01D1, 0x0811, 0x0812, 0x0813, 0x1140, 0x1141, 0x1142, 0x1143, 0x1940,
                                  0x1941, 0x1943, 0x1350, 0x1351, 0x1352, 0x1353, 0x1355, 0x13AA, 0x13AB,
                                  0x13AC, 0x13AD};
    for (int d = 0xC0; d <= 0xCF; ++d) keys.push_back(static_cast<uint16_t>(0x1300 | d));
    for (uint16_t k : {0x1B50, 0x1B51, 0x1B53, 0x1B54, 0x1B55, 0x1BAA, 0x1BAB, 0x1BAC, 0x1BAD, 0x20A0, 0x21A0,
                       0x28A0, 0x29A0}) {
        keys.push_back(k);
    }
    for (int d = 0xA1; d <= 0xA6; ++d) {
        // The shift binds tighter than the OR, so 0x21 and 0xA1 give 0x21A1.
        for (int c : {0x21, 0x28, 0x29}) keys.push_back(static_cast<uint16_t>(c << 8 | d));
    }
    keys.push_back(0x21A7);
    for (int d = 0xB0; d <= 0xB7; ++d) {
        for (int c : {0x21, 0x22, 0x28, 0x29}) keys.push_back(static_cast<uint16_t>(c << 8 | d));
    }
    for (int d = 0xB0; d <= 0xB7; ++d) keys.push_back(static_cast<uint16_t>(0x2600 | d));
    return keys;  // 108
}

// Built on the first call and then shared. The vector is never deleted, so the reference stays
// valid even while other static objects are being destroyed.
const std::vector<uint16_t>& Keys() {
    static const auto* keys = new std::vector<uint16_t>(LaserKeys());
    return *keys;
}

const char* const kShutterNames[kLaserShutters] = {"Shutter1", "Shutter2", "Shutter3",
                                                   "Shutter4", "Shutter5", "Shutter6"};
const char* const kAotfNames[kAotfs] = {"AOTF1", "AOTF2", "AOTF3", "AOTF4", "AOTF5", "AOTF6", "AOTF7", "AOTF8"};

// Numbers of a list value, separated by commas; the piece after the last comma counts when it
// is not empty. The first piece that is not plain decimal up to 60000 ends the list.
std::vector<int32_t> NumberList(const std::string& text) {
    std::vector<int32_t> numbers;
    const std::vector<std::string> fields = kp::text::SplitAtCommas(text);
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        // A trailing comma leaves an empty last piece, which is not a number: "10,20," gives 10
        // and 20.
        if (i + 1 == fields.size() && field.empty()) {
            break;
        }
        // The length limit is tested first, so ReadBare32 sees at most five characters and the
        // value cannot overflow. With "100,5,70000,7" the list ends after 100 and 5; the 7 is not
        // reached.
        if (!qx::IsPlainNumber(field, 5) || kp::text::ReadBare32(field) > 60000) {
            break;
        }
        numbers.push_back(kp::text::ReadBare32(field));
    }
    return numbers;
}

struct PositionSpec {
    const char* key;      // key in the state sections
    const char* section;  // section of the range keys
    int32_t initial;      // default and fallback of both positions
    int32_t max;          // default Max (Min 0)
    int32_t unit;
    bool hasActionStatus;
    bool actionStatusKept;  // OpticalPath keeps 0 or 1; shutters always 0
};

// Fills one record and its installed flag from the file. The range is settled before the two
// positions, because they are checked against it.
template <typename Record>
void ReadPositions(const char* file, const PositionSpec& item, int32_t& installed, Record& r) {
    installed = qx::ReadIntIn(file, "InstallationStatus", item.key, 0, 0, 1, 0);
    r.InitialPosition = CSettingFileAccess::ReadInt("InitialPosition", item.key, item.initial, file);
    // Compiled only for record types that have the member, so one template serves both kinds.
    if constexpr (requires { r.ActionStatus; }) {
        r.ActionStatus = item.actionStatusKept ? qx::ReadIntIn(file, "ActionStatus", item.key, 0, 0, 1, 0) : 0;
    }
    r.Limitation = 0;  // any value read becomes 0
    r.PositionStatus = CSettingFileAccess::ReadInt("PositionStatus", item.key, item.initial, file);
    r.Min = CSettingFileAccess::ReadInt(item.section, "Min", 0, file);
    r.Max = CSettingFileAccess::ReadInt(item.section, "Max", item.max, file);
    // Raising a negative Min comes before the comparison with Max, so a range lying wholly below
    // zero, such as -5 to -1, also ends up as the default range.
    if (r.Min < 0) {
        r.Min = 0;
    }
    // An inverted range is dropped as a whole: Min 500 with Max 200 on an AOTF becomes 0 to 1000.
    if (r.Max < r.Min) {
        r.Min = 0;
        r.Max = item.max;
    }
    r.Unit = item.unit;  // any other value becomes the fixed one
    r.Step = 1;
    // A position outside the range goes to the item's initial value, not to the nearest limit:
    // 1500 on an AOTF with range 0 to 1000 becomes 0. The initial value itself is not checked
    // against a range taken from the file.
    if (r.InitialPosition < r.Min || r.InitialPosition > r.Max) {
        r.InitialPosition = item.initial;
    }
    if (r.PositionStatus < r.Min || r.PositionStatus > r.Max) {
        r.PositionStatus = item.initial;
    }
}

// Stores the positions and the range under the same keys ReadPositions uses. The || chain skips
// the remaining writes once one has failed. The installed flag is not written here.
template <typename Record>
int WritePositions(const char* file, const PositionSpec& item, const Record& r) {
    int failed = CSettingFileAccess::WriteInt(file, "InitialPosition", item.key, r.InitialPosition);
    if constexpr (requires { r.ActionStatus; }) {
        failed = failed || CSettingFileAccess::WriteInt(file, "ActionStatus", item.key, r.ActionStatus);
    }
    failed = failed || CSettingFileAccess::WriteInt(file, "Limitation", item.key, r.Limitation) ||
             CSettingFileAccess::WriteInt(file, "PositionStatus", item.key, r.PositionStatus) ||
             CSettingFileAccess::WriteInt(file, item.section, "Min", r.Min) ||
             CSettingFileAccess::WriteInt(file, item.section, "Max", r.Max) ||
             CSettingFileAccess::WriteInt(file, item.section, "Unit", r.Unit) ||
             CSettingFileAccess::WriteInt(file, item.section, "Step", r.Step);
    return failed ? 1 : 0;
}

// The name serves both as the key in the state sections and as the section of the range. Shutters
// run from 0 to 1 and start at 1.
PositionSpec ShutterSpec(int i) { return {kShutterNames[i], kShutterNames[i], 1, 1, 1, true, false}; }
// AOTFs run from 0 to 1000 and start at 0.
PositionSpec AotfSpec(int i) { return {kAotfNames[i], kAotfNames[i], 0, 1000, 100, false, false}; }
constexpr PositionSpec kOpticalPathSpec = {"OpticalPath", "OpticalPath", 1, 2, 1, true, true};

// Missing or empty: the fallback is stored.
void ReadText(const char* file, const char* section, const char* key, DWORD size, const char* fallback, char* out,
             size_t outSize) {
    char text[64] = {};
    // The size goes to ReadString as given, so it must not exceed the 64 bytes of the local
    // buffer.
    const int missing = CSettingFileAccess::ReadString(file, section, key, size, text);
    kp::text::CopyTruncated(out, outSize, missing != 0 ? fallback : text);
}

}  // namespace

// The position in this table is the index of the command's row in TextLaserSettings::CommandInfo,
// so reordering the names moves the rows.
const char* const kTextCommandNames[kTextCommands] = {"cTSO", "cTSC", "cTTS", "cTSW", "rTSR", "rTTS",
                                                      "rTES", "rTSW", "rVER", "rTEX", "rPNM", "rTSD"};

int ReadLaserUnitSettings(const CCommonProcess& engine, CDummyData& data) {
    const char* file = engine.Path(IniFile::QM5RLaser);
    QM5RLaserSettings& q = data.QM5RLaser;

    q.DeviceType = qx::ReadIntIn(file, "DeviceInfo", "DeviceType", 0, 0, 2, 0);
    // Fixed, not read from the file.
    q.Controller = 2;
    q.Interlock = qx::ReadIntIn(file, "DeviceInfo", "Interlock", 0, 0, 1, 0);
    // A unit that takes all eight powers in one command.
    ReadText(file, "DeviceInfo", "Version", 7, "V3.00", q.Version, sizeof q.Version);
    ReadText(file, "DeviceInfo", "ProgramName", 9, "QM5R", q.ProgramName, sizeof q.ProgramName);

    ReadPositions(file, kOpticalPathSpec, q.Installed.OpticalPath, q.OpticalPath);
    for (int i = 0; i < kLaserShutters; ++i) {
        ReadPositions(file, ShutterSpec(i), q.Installed.Shutter[i], q.Shutter[i]);
    }
    // The unit starts with its shutters closed; Shutter5 is open unless the unit splits 50/50.
    for (int i = 0; i < kLaserShutters; ++i) {
        // Replaces the PositionStatus that ReadPositions has just taken from the file, so this
        // loop has to come after that one. InitialPosition keeps its value.
        q.Shutter[i].PositionStatus = 1;
    }
    // Index 4 is Shutter5. Device type 2 leaves it at 1 like the others; types 0 and 1 set it to
    // 0.
    q.Shutter[4].PositionStatus = q.DeviceType == 2 ? 1 : 0;
    for (int i = 0; i < kAotfs; ++i) {
        ReadPositions(file, AotfSpec(i), q.Installed.Aotf[i], q.Aotf[i]);
    }

    for (int k = 0; k < kAotfs; ++k) {
        const std::string key = qx::Format("%1d", k + 1);
        char text[60] = {};
        CSettingFileAccess::ReadString(file, "Timer", key.c_str(), sizeof text, text);
        AotfTimer& t = q.Timer[k];
        // Cleared first, so a short list leaves zeros: "250" gives Value 250 and Time 0, and an
        // empty list gives zero for both.
        t = {};
        const std::vector<int32_t> numbers = NumberList(text);
        if (numbers.size() >= 1) t.Value = numbers[0];
        if (numbers.size() >= 2) t.Time = numbers[1];
    }

    MultiColorTirf& m = q.Tirf;
    m.Enable = qx::ReadIntIn(file, "MultiColorTIRF", "Enable", 0, 0, 1, 0);
    m.PathCount = qx::ReadIntIn(file, "MultiColorTIRF", "PathCount", 0, 0, 16, 0);
    m.Mode = qx::ReadIntIn(file, "MultiColorTIRF", "Mode", 0, 0, 1, 0);
    m.VDInput = qx::ReadIntIn(file, "MultiColorTIRF", "VDInput", 0, 0, 1, 0);
    m.Status = qx::ReadIntIn(file, "MultiColorTIRF", "Status", 0, 0, 1, 0);
    // Unlike the flags above, this one is 1 both when the key is missing and when its value is out
    // of range.
    m.DSCLogic = qx::ReadIntIn(file, "MultiColorTIRF", "DSCLogic", 1, 0, 1, 1);
    int32_t* channels = &q.Path[0][0];
    for (int g = 0; g < 4; ++g) {
        const std::string key = qx::Format("%s%1d", "Path", g + 1);
        char text[60] = {};
        CSettingFileAccess::ReadString(file, "MultiColorTIRF", key.c_str(), sizeof text, text);
        // The row is zeroed before the list is applied, so channels that a short list does not
        // mention read as 0.
        std::memset(q.Path[g], 0, sizeof q.Path[g]);
        const std::vector<int32_t> numbers = NumberList(text);
        // A ninth number lands in Ch1 of the next path.
        for (size_t i = 0; i < numbers.size() && i < 9; ++i) {
            channels[g * kTirfChannels + static_cast<int>(i)] = numbers[i];
        }
    }

    const std::vector<uint16_t>& keys = Keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        // CommandInfo needs at least as many rows as there are keys, since i is not checked
        // against its size.
        CommandInfoRow& row = q.CommandInfo[i];
        row = {};
        // Key 0x1350 splits into command 0x13 and unit 0x50. The cast for the unit keeps just the
        // low byte.
        row.Command = static_cast<uint8_t>(keys[i] >> 8);
        row.Unit = static_cast<uint8_t>(keys[i]);
        // The row's key in the file is the same number as text, with four uppercase hex digits,
        // such as "0x13AA".
        engine.ReadCommandInfoRow(file, qx::Format("0x%04X", keys[i]).c_str(), row);
    }
    for (int i = 0; i < kErrorCodeRows; ++i) {
        engine.ReadErrorCode(i, q.ErrorCodes[i]);
    }
    return 0;
}

// Writes the values in roughly the order they are read. Controller, the installed flags and the
// command and error tables are left out. Writes made before a failure are not undone here.
int WriteLaserUnitSettings(const CCommonProcess& engine, const CDummyData& data) {
    const char* file = engine.Path(IniFile::QM5RLaser);
    const QM5RLaserSettings& q = data.QM5RLaser;
    auto text = [&](const char* section, const char* key, const char* value, size_t size) {
        // strnlen stops at the end of the array, so a text that fills its field without a
        // terminator is still copied within bounds.
        return CSettingFileAccess::WriteString(file, section, key, std::string(value, strnlen(value, size)).c_str());
    };
    if (CSettingFileAccess::WriteInt(file, "DeviceInfo", "DeviceType", q.DeviceType) != 0 ||
        CSettingFileAccess::WriteInt(file, "DeviceInfo", "Interlock", q.Interlock) != 0 ||
        text("DeviceInfo", "Version", q.Version, sizeof q.Version) != 0 ||
        text("DeviceInfo", "ProgramName", q.ProgramName, sizeof q.ProgramName) != 0 ||
        WritePositions(file, kOpticalPathSpec, q.OpticalPath) != 0) {
        return 1;
    }
    for (int i = 0; i < kLaserShutters; ++i) {
        if (WritePositions(file, ShutterSpec(i), q.Shutter[i]) != 0) {
            return 1;
        }
    }
    for (int i = 0; i < kAotfs; ++i) {
        if (WritePositions(file, AotfSpec(i), q.Aotf[i]) != 0) {
            return 1;
        }
    }
    for (int k = 0; k < kAotfs; ++k) {
        // Gives "250,10" for Value 250 and Time 10, the order in which the reader takes the
        // numbers back.
        const std::string value = qx::Format("%d,%d", q.Timer[k].Value, q.Timer[k].Time);
        if (CSettingFileAccess::WriteString(file, "Timer", qx::Format("%1d", k + 1).c_str(), value.c_str()) != 0) {
            return 1;
        }
    }
    const MultiColorTirf& m = q.Tirf;
    const struct {
        const char* key;
        int32_t value;
    } tirf[] = {{"Enable", m.Enable}, {"PathCount", m.PathCount}, {"Mode", m.Mode},
                {"VDInput", m.VDInput}, {"Status", m.Status}, {"DSCLogic", m.DSCLogic}};
    for (const auto& t : tirf) {
        if (CSettingFileAccess::WriteInt(file, "MultiColorTIRF", t.key, t.value) != 0) {
            return 1;
        }
    }
    for (int g = 0; g < 4; ++g) {
        const int32_t* c = q.Path[g];
        // The comma after the eighth number does no harm on reading, because NumberList ignores an
        // empty last piece.
        const std::string value =
            qx::Format("%d,%d,%d,%d,%d,%d,%d,%d,", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        if (CSettingFileAccess::WriteString(file, "MultiColorTIRF", qx::Format("%s%1d", "Path", g + 1).c_str(),
                                            value.c_str()) != 0) {
            return 1;
        }
    }
    return 0;
}

// The length is tested first, so the indexes 0 to 4 that follow are all inside the text. "V3.00"
// passes; "V3.0" and "v3.00" do not.
int CheckVersionText(const char* text) {
    return std::strlen(text) == 5 && text[0] == 'V' && kp::text::IsDecimalDigit(text[1]) && text[2] == '.' &&
                   kp::text::IsDecimalDigit(text[3]) && kp::text::IsDecimalDigit(text[4])
               ? 0
               : 1;
}

// "QX-DORV" passes, while a name with a space or an underscore is refused, as is an empty one.
int CheckProgramName(const char* text) {
    const size_t n = std::strlen(text);
    if (n < 1 || n > 15) {
        return 1;
    }
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        const bool good = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || kp::text::IsDecimalDigit(c) || c == '-';
        if (!good) {
            return 1;
        }
    }
    return 0;
}

// The settings are split over two files: the switch and shutter states come from the application
// file, the rest from the command file. Writer and reader must agree on which file holds which
// key.
int ReadTextLaserSettings(const CCommonProcess& engine, CDummyData& data) {
    const char* command = engine.Path(IniFile::Command);
    const char* application = engine.Path(IniFile::Application);
    TextLaserSettings& t = data.TextLaser;
    t.Connection = qx::ReadIntIn(command, "LaserShutter", "Connection", 0, 0, 1, 0);
    t.Switch = qx::ReadIntIn(application, "LaserShutter", "Switch", 1, 0, 1, 1);
    for (int i = 0; i < 3; ++i) {
        // A time above 1000 becomes 0, not 1000.
        t.Opentime[i] = qx::ReadIntIn(command, "LaserShutter", qx::Format("%s%d", "Opentime", i + 1).c_str(), 0, 0,
                                      1000, 0);
    }
    char text[60] = {};
    // The format is checked only if the read succeeded; a missing text and a malformed one both
    // take the default.
    if (CSettingFileAccess::ReadString(command, "LaserShutter", "Version", sizeof text, text) != 0 ||
        CheckVersionText(text) != 0) {
        std::strcpy(text, "V1.00");
    }
    kp::text::CopyTruncated(t.Version, sizeof t.Version, text);
    // The buffer still holds the version text, so it is cleared before it is used for the name.
    std::memset(text, 0, sizeof text);
    if (CSettingFileAccess::ReadString(command, "LaserShutter", "ProgramName", sizeof text, text) != 0 ||
        CheckProgramName(text) != 0) {
        std::strcpy(text, "QX-DORV");
    }
    kp::text::CopyTruncated(t.ProgramName, sizeof t.ProgramName, text);
    t.EyeShutter = qx::ReadIntIn(application, "LaserShutter", "EyeShutter", 0, 0, 1, 0);
    t.Mode = qx::ReadIntIn(command, "LaserShutter", "Mode", 0, 0, 1, 0);
    for (int i = 0; i < 3; ++i) {
        t.Shutter[i] = qx::ReadIntIn(application, "LaserShutter", qx::Format("Shutter%d", i + 1).c_str(), 0, 0, 1, 0);
    }
    // In mode 0 at most one shutter may be set. Each value is already 0 or 1, so the sum is the
    // number set; with two or three, all are cleared, not all but one. Mode has to be read before
    // this test.
    if (t.Mode == 0 && t.Shutter[0] + t.Shutter[1] + t.Shutter[2] > 1) {
        t.Shutter[0] = t.Shutter[1] = t.Shutter[2] = 0;
    }

    for (int k = 0; k < kTextCommands; ++k) {
        // Read into a local row, so a failed read cannot leave half-changed values in the stored
        // one.
        CommandInfoRow row = {};
        if (engine.ReadCommandInfoRow(command, kTextCommandNames[k], row) != 0) {
            continue;  // the row stays as it was
        }
        TextCommandInfo& info = t.CommandInfo[k];
        // The name is filled in together with the values, so it is set here only for commands
        // whose row was read.
        kp::text::CopyTruncated(info.Name, sizeof info.Name, kTextCommandNames[k]);
        info.MaxResponseTime = row.MaxResponseTime;
        info.MinResponseTime = row.MinResponseTime;
        info.IsCountValue = row.IsCountValue;
        info.ErrorProbability = row.ErrorProbability;
        info.ErrorCode = row.ErrorCode;
        info.ErrorValue = row.ErrorValue;
    }
    return 0;
}

// Uses the same file for each key as the reader. Mode and the command rows are not written.
int WriteTextLaserSettings(const CCommonProcess& engine, const CDummyData& data) {
    const char* command = engine.Path(IniFile::Command);
    const char* application = engine.Path(IniFile::Application);
    const TextLaserSettings& t = data.TextLaser;
    auto text = [](const char* value, size_t size) { return std::string(value, strnlen(value, size)); };
    if (CSettingFileAccess::WriteInt(command, "LaserShutter", "Connection", t.Connection) != 0 ||
        CSettingFileAccess::WriteInt(application, "LaserShutter", "Switch", t.Switch) != 0) {
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        if (CSettingFileAccess::WriteInt(command, "LaserShutter", qx::Format("%s%d", "Opentime", i + 1).c_str(),
                                         t.Opentime[i]) != 0) {
            return 1;
        }
    }
    // The helper bounds each text by the size of its array, so a missing terminator cannot lead
    // the copy past the end.
    if (CSettingFileAccess::WriteString(command, "LaserShutter", "Version", text(t.Version, sizeof t.Version).c_str()) != 0 ||
        CSettingFileAccess::WriteString(command, "LaserShutter", "ProgramName",
                                        text(t.ProgramName, sizeof t.ProgramName).c_str()) != 0 ||
        CSettingFileAccess::WriteInt(application, "LaserShutter", "EyeShutter", t.EyeShutter) != 0) {
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        if (CSettingFileAccess::WriteInt(application, "LaserShutter", qx::Format("Shutter%d", i + 1).c_str(),
                                         t.Shutter[i]) != 0) {
            return 1;
        }
    }
    return 0;
}
