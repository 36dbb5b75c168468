// Factory and current button maps, and the sample area.
#include <cstdio>
#include <string>

#include "platform/text/comma_fields.h"
#include "platform/text/decimal_number.h"
#include "simulator/settings/common_process.h"
#include "simulator/settings/ini_fields.h"

namespace {
// A run of consecutive buttons. Their keys are keyPrefix plus 1 to count, looked up in
// factorySection of the command file and in currentSection of the application file.
struct ButtonGroup {
    const char* factorySection;
    const char* currentSection;
    const char* keyPrefix;
    int count;
};
// Order and counts fix each button's index in CDummyData::Buttons: remote 0-5, ergonomic 6-15,
// left 16-19, front 20-27, right 28-33. Reader and writer both walk this table, so a change here
// moves the later groups and must keep kErgoFirst in step.
const ButtonGroup kGroups[] = {
    {"RemoteButtonDefault", "RemoteButton", "Button", 6},
    {"ErgoButtonDefault", "ErgoButton", "Button", 10},
    {"MainButtonDefault", "MainButton", "LeftButton", 4},
    {"MainButtonDefault", "MainButton", "FrontButton", 8},
    {"MainButtonDefault", "MainButton", "RightButton", 6},
};
constexpr int kErgoFirst = 6;  // index of the ergonomic controller's button 1

// Function numbers whose ergonomic buttons come in pairs, with the partner's function.
const int32_t kPairs[][2] = {{0, 0}, {9, 10}, {21, 22}, {31, 32}, {40, 41}, {48, 49}, {58, 59}, {68, 69}, {86, 87}};

// Text that is not a plain number, or a value above hi, falls back to 0. With hi 98, "98" stays 98
// and "99" becomes 0.
int32_t Accepted(const std::string& field, int32_t hi) {
    if (!qx::IsPlainNumber(field, 63)) {
        return 0;
    }
    const int32_t value = kp::text::ReadBare32(field);
    return value <= hi ? value : 0;
}

// Parses an "item,function," entry: "1,12," gives item 1 and function 12. An entry that cannot be
// read counts as "0,0,".
void ReadButton(const char* file, const char* section, const char* key, int32_t& item, int32_t& function) {
    char text[60] = {};
    if (CSettingFileAccess::ReadString(file, section, key, sizeof text, text) != 0) {
        std::snprintf(text, sizeof text, "0,0,");
    }
    const std::vector<std::string> fields = kp::text::CommaEndedFields(text, 2);
    if (fields.size() >= 1) {
        item = Accepted(fields[0], 1);
    }
    // Without a second comma-ended field, function keeps the value it had before the call.
    if (fields.size() >= 2) {
        function = Accepted(fields[1], 98);
    }
}
}  // namespace

int CCommonProcess::ReadButtonMaps(CDummyData& data) const {
    int index = 0;
    for (const ButtonGroup& g : kGroups) {
        for (int i = 1; i <= g.count; ++i, ++index) {
            ButtonRecord& b = data.Buttons[index];
            const std::string key = g.keyPrefix + std::to_string(i);
            ReadButton(Path(IniFile::Command), g.factorySection, key.c_str(), b.FactoryItem, b.FactoryFunction);
            ReadButton(Path(IniFile::Application), g.currentSection, key.c_str(), b.Item, b.Function);
            // Indices 12 and 14, whose partners are the buttons just before them, 11 and 13.
            const bool paired = index == kErgoFirst + 6 || index == kErgoFirst + 8;  // buttons 7 and 9
            if (paired) {
                for (const auto& pair : kPairs) {
                    // The partner was read in the previous pass, so its function is already
                    // current. If button 6 has function 21, button 7 gets 22 whatever its own
                    // entry said; with no matching pair it keeps its own. Only the current map is
                    // paired, not the factory one.
                    if (data.Buttons[index - 1].Function == pair[0]) {
                        b.Function = pair[1];
                        break;
                    }
                }
            }
        }
    }
    return 0;
}

// Stops at the first failed write and returns 1; entries written before that stay changed.
int CCommonProcess::WriteButtonMaps(const CDummyData& data) const {
    int index = 0;
    for (const ButtonGroup& g : kGroups) {
        for (int i = 1; i <= g.count; ++i, ++index) {
            const ButtonRecord& b = data.Buttons[index];
            const std::string key = g.keyPrefix + std::to_string(i);
            // The closing comma is part of the format, because the reader takes only fields that
            // end in one.
            const std::string factory = qx::Format("%d,%d,", b.FactoryItem, b.FactoryFunction);
            const std::string current = qx::Format("%d,%d,", b.Item, b.Function);
            if (WriteString(Path(IniFile::Command), g.factorySection, key.c_str(), factory.c_str()) != 0 ||
                WriteString(Path(IniFile::Application), g.currentSection, key.c_str(), current.c_str()) != 0) {
                return 1;
            }
        }
    }
    return 0;
}

// An absent limit takes its default of -10000 or 10000. The limits are stored as read, without
// comparing minimum and maximum.
int CCommonProcess::ReadSampleArea(CDummyData& data) const {
    const char* file = Path(IniFile::Application);
    data.Sample.XMin = ReadInt("Sample", "XMin", -10000, file);
    data.Sample.XMax = ReadInt("Sample", "XMax", 10000, file);
    data.Sample.YMin = ReadInt("Sample", "YMin", -10000, file);
    data.Sample.YMax = ReadInt("Sample", "YMax", 10000, file);
    return 0;
}

int CCommonProcess::WriteSampleArea(const CDummyData& data) const {
    const char* file = Path(IniFile::Application);
    // The || chain ends at the first failure, so later limits are then not written.
    return WriteLong(file, "Sample", "XMin", data.Sample.XMin) != 0 ||
                   WriteLong(file, "Sample", "XMax", data.Sample.XMax) != 0 ||
                   WriteLong(file, "Sample", "YMin", data.Sample.YMin) != 0 ||
                   WriteLong(file, "Sample", "YMax", data.Sample.YMax) != 0
               ? 1
               : 0;
}
