// The observation presets of "QxObservation.ini".
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/text.h"
#include "platform/text/comma_fields.h"
#include "platform/text/decimal_number.h"
#include "simulator/settings/common_process.h"
#include "simulator/settings/ini_fields.h"

namespace {
// A key of a preset section with the accepted range of the second number in its "use,value," text.
struct PairKey {
    const char* key;
    int32_t lo;
    int32_t hi;
};
// Row i belongs to Pairs[i] in both the reader and the writer, so a moved row changes which slot
// its key fills. Each range contains 1, which ReadPair uses as the fallback without checking it.
const PairKey kPairKeys[kObservationPairs] = {
    {"PiezoZ", 0, 4000},    {"TIRFAngle", 0, 1500},  {"OpticalPath", 1, 4}, {"DIALampONOFF", 0, 1},
    {"DIAVoltage", 0, 255}, {"Shutter1", 1, 2},      {"Shutter2", 1, 2},    {"TIRFEPI", 1, 2},
    {"LUMTRShutter", 1, 2}, {"LUMTRND", 1, 6},       {"Objective", 1, 6},   {"Condenser", 1, 6},
    {"Filter1", 1, 6},      {"Filter2", 1, 6},       {"EXFilter", 1, 8},    {"BAFilter", 1, 8},
};

// The member pointer names the field a key belongs to, so one table drives both reading and
// writing.
struct FocusKey {
    const char* key;
    int32_t ObservationFocus::*value;
    int32_t lo;
    int32_t hi;
};
const FocusKey kFocusKeys[] = {
    {"Status", &ObservationFocus::Status, 0, 1},
    {"XDrive", &ObservationFocus::XDrive, -550000, 550000},
    {"YDrive", &ObservationFocus::YDrive, -375000, 375000},
    {"ZDrive", &ObservationFocus::ZDrive, 0, 400000},
    {"LyraAF", &ObservationFocus::LyraAF, 1, 2},
    {"LyraOffset", &ObservationFocus::LyraOffset, 0, 40000},
};

// If the text lacks a field or either one is not a plain number, both halves become 1. Otherwise
// they are judged separately: "0,9," for Shutter1 keeps Use 0 and replaces only the value, giving
// 0 and 1.
void ReadPair(const char* file, const char* section, const PairKey& k, ObservationPair& pair) {
    const std::string text = qx::ReadListText(file, section, k.key, "1,1,");
    const std::vector<std::string> fields = kp::text::CommaEndedFields(text, 2);
    bool valid = !text.empty() && fields.size() == 2;
    for (const std::string& f : fields) {
        valid = valid && qx::IsPlainNumber(f, 63);
    }
    if (!valid) {
        pair.Use = 1;
        pair.Value = 1;
        return;
    }
    // The test above lets through up to 63 digits, so length is limited before converting. A Use
    // of "00" therefore gives 1, as only a single character is accepted.
    pair.Use = fields[0].size() == 1 ? kp::text::ReadBare32(fields[0]) : 1;
    pair.Value = fields[1].size() <= 5 ? kp::text::ReadBare32(fields[1]) : 1;
    if (pair.Use != 0 && pair.Use != 1) {
        pair.Use = 1;
    }
    if (pair.Value < k.lo || pair.Value > k.hi) {
        pair.Value = 1;
    }
}
}  // namespace

// Fills four presets, numbered 1 to 4 in the file and 0 to 3 in the array. Preset n takes its name
// and pairs from section ObservationModeN and its focus values from FocusN. Bad values are
// replaced, so the result is always 0.
int CCommonProcess::ReadObservationSettings(CDummyData& data) const {
    const char* file = Path(IniFile::Observation);
    ObservationSettings& o = data.Observation;
    o.ObservationMode = qx::ReadIntIn(file, "Observation", "ObservationMode", 1, 1, 4, 1);
    o.Status = qx::ReadIntIn(file, "Observation", "Status", 1, 0, 1, 1);
    for (int n = 1; n <= 4; ++n) {
        ObservationPreset& p = o.Presets[n - 1];
        const std::string mode = "ObservationMode" + std::to_string(n);
        char name[60] = {};
        // A missing or empty name, or one over four characters, is replaced by a numbered one: for
        // preset 3, "Scope" becomes "Use3".
        if (ReadString(file, mode.c_str(), "ProfileName", sizeof name, name) != 0 || std::strlen(name) > 4) {
            std::snprintf(name, sizeof name, "Use%d", n);
        }
        kp::text::CopyTruncated(p.Name, sizeof p.Name, name);
        for (int i = 0; i < kObservationPairs; ++i) {
            ReadPair(file, mode.c_str(), kPairKeys[i], p.Pairs[i]);
        }
        const std::string focus = "Focus" + std::to_string(n);
        for (const FocusKey& k : kFocusKeys) {
            p.Focus.*k.value = qx::ReadIntIn(file, focus.c_str(), k.key, 1, k.lo, k.hi, 1);
        }
    }
    return 0;
}

// Mirrors the reader through the same two tables and returns 1 at the first failed write, leaving
// the remaining keys and presets unwritten.
int CCommonProcess::WriteObservationSettings(const CDummyData& data) const {
    const char* file = Path(IniFile::Observation);
    const ObservationSettings& o = data.Observation;
    if (WriteInt(file, "Observation", "ObservationMode", o.ObservationMode) != 0 ||
        WriteInt(file, "Observation", "Status", o.Status) != 0) {
        return 1;
    }
    for (int n = 1; n <= 4; ++n) {
        const ObservationPreset& p = o.Presets[n - 1];
        const std::string mode = "ObservationMode" + std::to_string(n);
        // The length is bounded by the array, so a name that fills it without a closing zero is
        // not read past its end.
        const std::string name(p.Name, strnlen(p.Name, sizeof p.Name));
        if (WriteString(file, mode.c_str(), "ProfileName", name.c_str()) != 0) {
            return 1;
        }
        for (int i = 0; i < kObservationPairs; ++i) {
            const std::string value = qx::Format("%d,%d,", p.Pairs[i].Use, p.Pairs[i].Value);
            if (WriteString(file, mode.c_str(), kPairKeys[i].key, value.c_str()) != 0) {
                return 1;
            }
        }
        const std::string focus = "Focus" + std::to_string(n);
        for (const FocusKey& k : kFocusKeys) {
            if (WriteInt(file, focus.c_str(), k.key, p.Focus.*k.value) != 0) {
                return 1;
            }
        }
    }
    return 0;
}
