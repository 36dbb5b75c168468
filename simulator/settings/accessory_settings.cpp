// The drives, shutters, lamps, ports and the Lyra system in "QxCommand.ini" and
// "QxApplication.ini".
#include <initializer_list>
#include <string>

#include "platform/text/characters.h"
#include "platform/text/comma_fields.h"
#include "simulator/settings/common_process.h"
#include "simulator/settings/ini_fields.h"
#include "simulator/settings/positioning_settings.h"

namespace {
// A row's name is also the ini section or key that the functions below use for the device, so it
// must match the file. For the X and Y drives, min and max double as the defaults of LowerLimit
// and UpperLimit.
const PositioningSpec kZDrive = {"ZDrive", true, true, 0, 0, 400000, 25};
const PositioningSpec kXDrive = {"XDrive", true, true, 0, -550000, 550000, 100};
const PositioningSpec kYDrive = {"YDrive", true, true, 0, -375000, 375000, 100};
const PositioningSpec kOpticalPath = {"OpticalPath", true, false, 1, 1, 4, 1};
const PositioningSpec kShutter1 = {"Shutter1", true, false, 1, 1, 2, 1};
const PositioningSpec kShutter2 = {"Shutter2", true, false, 1, 1, 2, 1};
const PositioningSpec kDsc1 = {"DSC1", true, false, 0, 0, 0, 1};
const PositioningSpec kDsc2 = {"DSC2", true, false, 0, 0, 0, 1};
const PositioningSpec kPiezoZ = {"PiezoZ", true, false, 0, 0, 4000, 25};
const PositioningSpec kBottom = {"Bottom", true, false, 1, 1, 2, 1};
const PositioningSpec kMicroMeter = {"MicroMeter", true, true, 0, 0, 1500, 1};
const PositioningSpec kMirror = {"Mirror", true, true, 1, 1, 2, 1};
const PositioningSpec kDiaLampSwitch = {"DiaLampSwitch", false, false, 1, 0, 1, 1};
const PositioningSpec kDiaLampBrightness = {"DiaLampBrightness", false, false, 0, 0, 255, 1};
const PositioningSpec kFiberShutter = {"FiberShutter", false, false, 1, 1, 2, 1};
const PositioningSpec kFiberNDFilter = {"FiberNDFilter", false, false, 1, 1, 6, 1};
const PositioningSpec kLyraOffSetLens = {"LyraOffSetLens", false, true, 0, 0, 40000, 1};
const PositioningSpec kLyraAFControl = {"LyraAFControl", false, true, 1, 1, 2, 1};

struct IntKey {
    const char* section;
    const char* key;
    int32_t value;
};

// 1 at the first failed write.
int WriteKeys(const char* file, std::initializer_list<IntKey> keys) {
    // Keys are written in list order and the first failure ends the loop, so the keys before it
    // are already in the file when 1 comes back.
    for (const IntKey& k : keys) {
        if (CSettingFileAccess::WriteInt(file, k.section, k.key, k.value) != 0) {
            return 1;
        }
    }
    return 0;
}

// A one-digit list field; -1 when the field is anything else.
int32_t DigitField(const std::string& field) {
    // "7" gives 7, while an empty field, "12" and "-1" give -1. The size test comes first, so
    // field[0] is read only from a one-character field.
    return field.size() == 1 && kp::text::IsDecimalDigit(field[0]) ? field[0] - '0' : -1;
}

// Two one-digit fields (shutter type and maker, camera port maker and light path).
void ReadDigitPair(const char* file, const char* key, int32_t hi1, int32_t hi2, int32_t& first, int32_t& second) {
    // The count 2 must match the two-element arrays below, which the loop indexes by field. The
    // list ends in a comma, as in the default "0,0,".
    const std::vector<std::string> fields = kp::text::CommaEndedFields(qx::ReadListText(file, "ALF", key, "0,0,"), 2);
    const int32_t limits[2] = {hi1, hi2};
    int32_t* const values[2] = {&first, &second};
    for (size_t i = 0; i < fields.size(); ++i) {
        // A digit above its limit, or a field that isn't a digit, becomes 0. With limits 3 and 2,
        // "3,5," gives 3 and 0.
        const int32_t v = DigitField(fields[i]);
        *values[i] = v >= 0 && v <= limits[i] ? v : 0;
    }
}

void SetLimitsInForce(int32_t limitFlag, const PositioningKeys& keys, int32_t lower, int32_t upper,
                      int32_t& lowerInForce, int32_t& upperInForce) {
    // With limitFlag 1 the set limits apply, otherwise the full range: for a range of 0 to 400000
    // and limits 1000 and 50000, flag 1 gives 1000 to 50000 and flag 0 gives 0 to 400000. The
    // limits aren't compared with the range here.
    lowerInForce = limitFlag == 1 ? lower : keys.Min;
    upperInForce = limitFlag == 1 ? upper : keys.Max;
}

// Loads the X or Y drive. The callers take limitFlag from the device settings, so those must be
// loaded first, or the limits in force follow an old flag.
void ReadStageDrive(const CCommonProcess& engine, const PositioningSpec& axis, int32_t limitFlag,
                    StageDriveBlock& b) {
    const char* file = engine.Path(IniFile::Command);
    ReadPositioningKeys(engine, axis, b);
    // ReadInt takes the file last, while the write calls take it first. A missing limit falls back
    // to the end of the axis range, so it restricts nothing within that range.
    b.LowerLimit = CSettingFileAccess::ReadInt(axis.name, "LowerLimit", axis.min, file);
    b.UpperLimit = CSettingFileAccess::ReadInt(axis.name, "UpperLimit", axis.max, file);
    b.Speed = qx::ReadIntIn(file, axis.name, "Speed", 1, 1, 9, 1);
    b.Precision = qx::ReadIntIn(file, axis.name, "Precision", 0, 0, 9, 0);
    b.Installation = qx::ReadIntIn(file, axis.name, "Installation", 1, 1, 2, 1);
    RepairRange(axis, b);
    // Must follow RepairRange: without the limit flag it copies b.Min and b.Max, which may have
    // been repaired just before.
    SetLimitsInForce(limitFlag, b, b.LowerLimit, b.UpperLimit, b.LowerInForce, b.UpperInForce);
}

int WriteStageDrive(const CCommonProcess& engine, const PositioningSpec& axis, const StageDriveBlock& b) {
    const char* file = engine.Path(IniFile::Command);
    // The || chain stops at the first failed write, skips the rest and gives 1. LowerInForce and
    // UpperInForce aren't saved, since each load works them out again from the limits and the
    // flag.
    return WritePositioningKeys(engine, axis, b) != 0 ||
                   CSettingFileAccess::WriteLong(file, axis.name, "LowerLimit", b.LowerLimit) != 0 ||
                   CSettingFileAccess::WriteLong(file, axis.name, "UpperLimit", b.UpperLimit) != 0 ||
                   WriteKeys(file, {{axis.name, "Speed", b.Speed}, {axis.name, "Precision", b.Precision}}) != 0
               ? 1
               : 0;
}

// In [ALF] the shutter's entry is a pair, type first (0 to 3) and maker second (0 to 2). A maker
// that falls back to 0 makes ShutterTrigger refuse the shutter.
void ReadShutter(const CCommonProcess& engine, const PositioningSpec& axis, ShutterBlock& b) {
    ReadPositioningKeys(engine, axis, b);
    ReadDigitPair(engine.Path(IniFile::Command), axis.name, 3, 2, b.Type, b.Maker);
    RepairRange(axis, b);
}

int WriteShutter(const CCommonProcess& engine, const PositioningSpec& axis, const ShutterBlock& b) {
    // The comma after the last number belongs to the list format that ReadDigitPair splits: type 1
    // and maker 2 are saved as "1,2,".
    return WritePositioningKeys(engine, axis, b) != 0 ||
                   CSettingFileAccess::WriteString(engine.Path(IniFile::Command), "ALF", axis.name,
                                                   qx::Format("%d,%d,", b.Type, b.Maker).c_str()) != 0
               ? 1
               : 0;
}

// Here the maker is the first digit (0 to 2) and the light path the second (0 to 5), unlike a
// shutter's pair, where the maker comes second.
void ReadDsc(const CCommonProcess& engine, const PositioningSpec& axis, DscBlock& b) {
    ReadPositioningKeys(engine, axis, b);
    ReadDigitPair(engine.Path(IniFile::Command), axis.name, 2, 5, b.Maker, b.LightPath);
    b.FPGAStatus = 0;  // a transfer never survives a restart
    RepairRange(axis, b);
}

int WriteDsc(const CCommonProcess& engine, const PositioningSpec& axis, const DscBlock& b) {
    const char* file = engine.Path(IniFile::Command);
    // FPGAStatus goes into the file, but ReadDsc doesn't read it back and starts at 0.
    return WritePositioningKeys(engine, axis, b) != 0 ||
                   CSettingFileAccess::WriteString(file, "ALF", axis.name,
                                                   qx::Format("%d,%d,", b.Maker, b.LightPath).c_str()) != 0 ||
                   CSettingFileAccess::WriteInt(file, axis.name, "FPGAStatus", b.FPGAStatus) != 0
               ? 1
               : 0;
}
}  // namespace

// Each Read function of this class here returns 0: values that don't fit are replaced on the way
// in, and a load isn't reported as failed. Besides its own section, the Z drive has keys in
// [RelatedControl], [SpecialMovement], [ALF] and [Handle].
int CCommonProcess::ReadZDriveSettings(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    ZDriveBlock& z = data.ZDrive;
    ReadPositioningKeys(*this, kZDrive, z);
    // The defaults 0 and 400000 repeat the range in kZDrive, so change them together.
    z.LowerLimit = ReadInt("ZDrive", "LowerLimit", 0, file);
    z.UpperLimit = ReadInt("ZDrive", "UpperLimit", 400000, file);
    z.Speed = qx::ReadIntIn(file, "ZDrive", "Speed", 1, 1, 9, 1);
    z.Precision = qx::ReadIntIn(file, "ZDrive", "Precision", 0, 0, 9, 0);
    z.RelatedControl = qx::ReadIntIn(file, "RelatedControl", "ZDrive", 0, 0, 1, 0);
    z.SpecialMovementALF = qx::ReadIntIn(file, "SpecialMovement", "ALF", 0, 0, 1, 0);
    z.ALF = qx::ReadIntIn(file, "ALF", "ZDrive", 0, 0, 1, 0);
    z.Knob = qx::ReadIntIn(file, "Handle", "ZDriveKnob", 1, 1, 3, 1);
    RepairRange(kZDrive, z);
    SetLimitsInForce(data.Device.LimitFlag, z, z.LowerLimit, z.UpperLimit, z.LowerInForce, z.UpperInForce);
    return 0;
}

int CCommonProcess::WriteZDriveSettings(const CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    const ZDriveBlock& z = data.ZDrive;
    // The limits are written before the list, so a failure there leaves the six listed keys
    // unwritten. Each section and key must equal the pair used in ReadZDriveSettings, or the value
    // is lost at the next load.
    return WritePositioningKeys(*this, kZDrive, z) != 0 || WriteLong(file, "ZDrive", "LowerLimit", z.LowerLimit) != 0 ||
                   WriteLong(file, "ZDrive", "UpperLimit", z.UpperLimit) != 0 ||
                   WriteKeys(file, {{"ZDrive", "Speed", z.Speed},
                                    {"ZDrive", "Precision", z.Precision},
                                    {"RelatedControl", "ZDrive", z.RelatedControl},
                                    {"SpecialMovement", "ALF", z.SpecialMovementALF},
                                    {"ALF", "ZDrive", z.ALF},
                                    {"Handle", "ZDriveKnob", z.Knob}}) != 0
               ? 1
               : 0;
}

int CCommonProcess::ReadXDriveSettings(CDummyData& data) const {
    ReadStageDrive(*this, kXDrive, data.Device.LimitFlag, data.XDrive);
    return 0;
}

int CCommonProcess::WriteXDriveSettings(const CDummyData& data) const { return WriteStageDrive(*this, kXDrive, data.XDrive); }

int CCommonProcess::ReadYDriveSettings(CDummyData& data) const {
    ReadStageDrive(*this, kYDrive, data.Device.LimitFlag, data.YDrive);
    return 0;
}

int CCommonProcess::WriteYDriveSettings(const CDummyData& data) const { return WriteStageDrive(*this, kYDrive, data.YDrive); }

int CCommonProcess::ReadLightPathSettings(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    LightPathBlock& b = data.LightPath;
    ReadPositioningKeys(*this, kOpticalPath, b);
    // The default ports depend on data.Device.QxEMain, so the device settings must be in place
    // before this runs.
    const char* defaultPorts = data.Device.QxEMain == 2 ? "1,2,5,6," : "1,2,3,4,";
    const std::vector<std::string> fields = kp::text::CommaEndedFields(qx::ReadListText(file, "ALF", "OpticalPath", defaultPorts), 4);
    for (size_t i = 0; i < fields.size(); ++i) {
        const int32_t v = DigitField(fields[i]);
        // Any digit from 0 to 9 is kept, and a bad field becomes port 1: "1,x,5,6," gives 1, 1, 5
        // and 6.
        b.Port[i] = v >= 0 ? v : 1;  // validity is judged with the other ports after the load
    }
    b.Type = qx::ReadIntIn(file, "OpticalPath", "Type", 1, 1, 7, 0);
    RepairRange(kOpticalPath, b);
    return 0;
}

int CCommonProcess::WriteLightPathSettings(const CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    const LightPathBlock& b = data.LightPath;
    const std::string ports = qx::Format("%d,%d,%d,%d,", b.Port[0], b.Port[1], b.Port[2], b.Port[3]);
    return WritePositioningKeys(*this, kOpticalPath, b) != 0 || WriteString(file, "ALF", "OpticalPath", ports.c_str()) != 0 ||
                   WriteInt(file, "OpticalPath", "Type", b.Type) != 0
               ? 1
               : 0;
}

int CCommonProcess::ReadShutter1Settings(CDummyData& data) const {
    ReadShutter(*this, kShutter1, data.Shutter1);
    return 0;
}

int CCommonProcess::WriteShutter1Settings(const CDummyData& data) const { return WriteShutter(*this, kShutter1, data.Shutter1); }

int CCommonProcess::ReadShutter2Settings(CDummyData& data) const {
    ReadShutter(*this, kShutter2, data.Shutter2);
    return 0;
}

int CCommonProcess::WriteShutter2Settings(const CDummyData& data) const { return WriteShutter(*this, kShutter2, data.Shutter2); }

int CCommonProcess::ReadDsc1Settings(CDummyData& data) const {
    ReadDsc(*this, kDsc1, data.DSC1);
    return 0;
}

int CCommonProcess::WriteDsc1Settings(const CDummyData& data) const { return WriteDsc(*this, kDsc1, data.DSC1); }

int CCommonProcess::ReadDsc2Settings(CDummyData& data) const {
    ReadDsc(*this, kDsc2, data.DSC2);
    return 0;
}

int CCommonProcess::WriteDsc2Settings(const CDummyData& data) const { return WriteDsc(*this, kDsc2, data.DSC2); }

int CCommonProcess::ReadPiezoZSettings(CDummyData& data) const {
    ReadPositioningKeys(*this, kPiezoZ, data.PiezoZ);
    // In [ALF] the piezo's entry is a single 0 or 1, unlike the digit pairs of the shutters and
    // camera ports in the same section.
    data.PiezoZ.ALF = qx::ReadIntIn(Path(IniFile::Command), "ALF", "PiezoZ", 0, 0, 1, 0);
    RepairRange(kPiezoZ, data.PiezoZ);
    return 0;
}

int CCommonProcess::WritePiezoZSettings(const CDummyData& data) const {
    return WritePositioningKeys(*this, kPiezoZ, data.PiezoZ) != 0 ||
                   WriteInt(Path(IniFile::Command), "ALF", "PiezoZ", data.PiezoZ.ALF) != 0
               ? 1
               : 0;
}

int CCommonProcess::ReadBottomPortSettings(CDummyData& data) const {
    ReadPositioningKeys(*this, kBottom, data.Bottom);
    data.Bottom.RelatedControl = qx::ReadIntIn(Path(IniFile::Command), "RelatedControl", "Bottom", 0, 0, 1, 0);
    RepairRange(kBottom, data.Bottom);
    return 0;
}

int CCommonProcess::WriteBottomPortSettings(const CDummyData& data) const {
    return WritePositioningKeys(*this, kBottom, data.Bottom) != 0 ||
                   WriteInt(Path(IniFile::Command), "RelatedControl", "Bottom", data.Bottom.RelatedControl) != 0
               ? 1
               : 0;
}

int CCommonProcess::ReadMicrometerSettings(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    ReadPositioningKeys(*this, kMicroMeter, data.MicroMeter);
    data.MicroMeter.ALF = qx::ReadIntIn(file, "ALF", "MicroMeter", 0, 0, 1, 0);
    // The key is MicroMeterHandle, not the plain device name as in [ALF], and the value goes from
    // 0 to 2.
    data.MicroMeter.Handle = qx::ReadIntIn(file, "Handle", "MicroMeterHandle", 0, 0, 2, 0);
    RepairRange(kMicroMeter, data.MicroMeter);
    return 0;
}

int CCommonProcess::WriteMicrometerSettings(const CDummyData& data) const {
    return WritePositioningKeys(*this, kMicroMeter, data.MicroMeter) != 0 ||
                   WriteKeys(Path(IniFile::Command), {{"ALF", "MicroMeter", data.MicroMeter.ALF},
                                                      {"Handle", "MicroMeterHandle", data.MicroMeter.Handle}}) != 0
               ? 1
               : 0;
}

int CCommonProcess::ReadMirrorSettings(CDummyData& data) const {
    ReadPositioningKeys(*this, kMirror, data.Mirror);
    // Not read from the file: each load starts at 0. WriteMirrorSettings saves whatever it holds
    // by then, but the next load ignores that value.
    data.Mirror.RelatedControl = 0;
    RepairRange(kMirror, data.Mirror);
    return 0;
}

int CCommonProcess::WriteMirrorSettings(const CDummyData& data) const {
    return WritePositioningKeys(*this, kMirror, data.Mirror) != 0 ||
                   WriteInt(Path(IniFile::Command), "RelatedControl", "Mirror", data.Mirror.RelatedControl) != 0
               ? 1
               : 0;
}

// One lamp is made of two positioning blocks, switch and brightness, each repaired against its own
// row, plus flags from [ActionStatus], [DiaLampInfo], [RelatedControl] and [DiaLampSwitch].
int CCommonProcess::ReadDiaLampSettings(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    DiaLampBlock& b = data.DiaLamp;
    b.ActionStatus = qx::ReadIntIn(file, "ActionStatus", "DiaLamp", 0, 0, 1, 0);
    ReadPositioningKeys(*this, kDiaLampSwitch, b.Switch);
    ReadPositioningKeys(*this, kDiaLampBrightness, b.Brightness);
    b.OnOffControl = qx::ReadIntIn(file, "DiaLampInfo", "ON/OFFControl", 0, 0, 1, 0);
    b.BrightnessControl = qx::ReadIntIn(file, "DiaLampInfo", "BrightnessControl", 0, 0, 1, 0);
    b.RelatedControl = qx::ReadIntIn(file, "RelatedControl", "DiaLamp", 0, 0, 1, 0);
    b.ChoosingRight = qx::ReadIntIn(file, "DiaLampSwitch", "ChoosingRight", 0, 0, 1, 0);
    RepairRange(kDiaLampSwitch, b.Switch);
    // The brightness survives a restart up to the lamp's full scale whatever Max says.
    const int32_t brightness = b.Brightness.PositionStatus;
    RepairRange(kDiaLampBrightness, b.Brightness);
    // The position was taken before RepairRange and is put back after it, so the repair has no say
    // in it. With Max 255 a stored 800 stays 800, while 1024 or a negative value becomes 0.
    b.Brightness.PositionStatus = brightness >= 0 && brightness <= 1023 ? brightness : 0;
    return 0;
}

int CCommonProcess::WriteDiaLampSettings(const CDummyData& data) const {
    const DiaLampBlock& b = data.DiaLamp;
    const char* file = Path(IniFile::Command);
    // ActionStatus goes first and the flags last. A failure in between leaves new and old values
    // mixed in the file, and the caller learns of it only by the 1 returned.
    return WriteInt(file, "ActionStatus", "DiaLamp", b.ActionStatus) != 0 ||
                   WritePositioningKeys(*this, kDiaLampSwitch, b.Switch) != 0 ||
                   WritePositioningKeys(*this, kDiaLampBrightness, b.Brightness) != 0 ||
                   WriteKeys(file, {{"DiaLampInfo", "ON/OFFControl", b.OnOffControl},
                                    {"DiaLampInfo", "BrightnessControl", b.BrightnessControl},
                                    {"RelatedControl", "DiaLamp", b.RelatedControl},
                                    {"DiaLampSwitch", "ChoosingRight", b.ChoosingRight}}) != 0
               ? 1
               : 0;
}

// The fiber shutter and the ND filter are separate positioning blocks, each repaired against its
// own row. RelatedControl is kept for the shutter alone, under the key FiberShutter.
int CCommonProcess::ReadLumetraSettings(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    LumetraBlock& b = data.Lumetra;
    b.ActionStatus = qx::ReadIntIn(file, "ActionStatus", "Lumetra", 0, 0, 1, 0);
    ReadPositioningKeys(*this, kFiberShutter, b.Shutter);
    ReadPositioningKeys(*this, kFiberNDFilter, b.NDFilter);
    b.ActionMode = qx::ReadIntIn(file, "Lumetra", "ActionMode", 0, 0, 1, 0);
    b.ShutterRelatedControl = qx::ReadIntIn(file, "RelatedControl", "FiberShutter", 0, 0, 1, 0);
    RepairRange(kFiberShutter, b.Shutter);
    RepairRange(kFiberNDFilter, b.NDFilter);
    return 0;
}

int CCommonProcess::WriteLumetraSettings(const CDummyData& data) const {
    const LumetraBlock& b = data.Lumetra;
    const char* file = Path(IniFile::Command);
    return WriteInt(file, "ActionStatus", "Lumetra", b.ActionStatus) != 0 ||
                   WritePositioningKeys(*this, kFiberShutter, b.Shutter) != 0 ||
                   WritePositioningKeys(*this, kFiberNDFilter, b.NDFilter) != 0 ||
                   WriteKeys(file, {{"Lumetra", "ActionMode", b.ActionMode},
                                    {"RelatedControl", "FiberShutter", b.ShutterRelatedControl}}) != 0
               ? 1
               : 0;
}

int CCommonProcess::ReadLyraSettings(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    LyraBlock& b = data.Lyra;
    // [ActionStatus] Lyra and [Lyra] MeetingStatus are one value; the latter wins.
    b.MeetingStatus = qx::ReadIntIn(file, "Lyra", "MeetingStatus", 0, 0, 15, 0);
    b.ActionMode = qx::ReadIntIn(file, "Lyra", "ActionMode", 0, 0, 1, 0);
    ReadPositioningKeys(*this, kLyraOffSetLens, b.OffsetLens);
    // The offset lens starts with RelatedControl and ALF at 0 after each load; the writer saves
    // both, but they aren't read back.
    b.OffsetLens.RelatedControl = 0;
    b.OffsetLens.ALF = 0;
    b.OffsetLens.Handle = qx::ReadIntIn(file, "Handle", "LyraHandle", 0, 0, 1, 0);
    ReadPositioningKeys(*this, kLyraAFControl, b.AFControl);
    RepairRange(kLyraOffSetLens, b.OffsetLens);
    RepairRange(kLyraAFControl, b.AFControl);
    // Taken after RepairRange, so the kept pair is the repaired range. WriteLyraSettings saves it
    // in place of Min and Max, which may by then be those of the objective in use.
    b.OffsetLens.FileMin = b.OffsetLens.Min;
    b.OffsetLens.FileMax = b.OffsetLens.Max;
    return 0;
}

int CCommonProcess::WriteLyraSettings(const CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    const LyraBlock& b = data.Lyra;
    // The file keeps its own range, not the one of the objective in the light path.
    PositioningKeys lens = b.OffsetLens;
    // lens is a copy of the positioning part, so the swap leaves the live range in data alone. If
    // Min and Max now stand at 100 and 30000 and the file range was 0 to 40000, the file still
    // gets 0 and 40000; the other lens values are the current ones.
    lens.Min = b.OffsetLens.FileMin;
    lens.Max = b.OffsetLens.FileMax;
    // MeetingStatus goes under both keys so that the two stay equal in the file. LyraType is saved
    // here but not filled by ReadLyraSettings, so it must be set before a save.
    return WriteKeys(file, {{"ActionStatus", "Lyra", b.MeetingStatus},
                            {"Lyra", "MeetingStatus", b.MeetingStatus},
                            {"Lyra", "ActionMode", b.ActionMode},
                            {"DeviceInfo", "LyraType", b.LyraType}}) != 0 ||
                   WritePositioningKeys(*this, kLyraOffSetLens, lens) != 0 ||
                   WriteKeys(file, {{"RelatedControl", "LyraOffSetLens", b.OffsetLens.RelatedControl},
                                    {"ALF", "LyraOffSetLens", b.OffsetLens.ALF},
                                    {"Handle", "LyraHandle", b.OffsetLens.Handle}}) != 0 ||
                   WritePositioningKeys(*this, kLyraAFControl, b.AFControl) != 0
               ? 1
               : 0;
}

int CCommonProcess::ReadDichroicMirrorSettings(CDummyData& data) const {
    data.DichroicMirror.Insert = qx::ReadIntIn(Path(IniFile::Command), "DichroicMirror", "Insert", 0, 0, 1, 0);
    return 0;
}

int CCommonProcess::WriteDichroicMirrorSettings(const CDummyData& data) const {
    // Gives back WriteInt's own result, where the other writers here turn a failure into 1, so
    // test it for nonzero.
    return WriteInt(Path(IniFile::Command), "DichroicMirror", "Insert", data.DichroicMirror.Insert);
}

int CCommonProcess::ReadTirfSettings(CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    TirfBlock& b = data.Tirf;
    b.IsMirror = qx::ReadIntIn(file, "TIRF", "IsMirror", 0, 0, 1, 0);
    b.ERG_X = qx::ReadIntIn(file, "TIRF", "ERG_X", 0, 0, 1, 0);
    // The array counts from 0 and the memories from 1: Memory[0] gets Number 1 and the key
    // "Memory1", Memory[3] the key "Memory4". Number comes from the index, not from the file.
    for (int i = 0; i < 4; ++i) {
        b.Memory[i].Number = i + 1;
        const std::string key = "Memory" + std::to_string(i + 1);
        b.Memory[i].Angle = qx::ReadIntIn(file, "MemoryAngle", key.c_str(), 0, 0, 1500, 0);
    }
    return 0;
}

int CCommonProcess::WriteTirfSettings(const CDummyData& data) const {
    const char* file = Path(IniFile::Command);
    const TirfBlock& b = data.Tirf;
    if (WriteKeys(file, {{"TIRF", "IsMirror", b.IsMirror}, {"TIRF", "ERG_X", b.ERG_X}}) != 0) {
        return 1;
    }
    // Number isn't saved, since the reader sets it from the index. A failure at "Memory3" ends the
    // loop with the first two angles already written.
    for (int i = 0; i < 4; ++i) {
        const std::string key = "Memory" + std::to_string(i + 1);
        if (WriteInt(file, "MemoryAngle", key.c_str(), b.Memory[i].Angle) != 0) {
            return 1;
        }
    }
    return 0;
}
