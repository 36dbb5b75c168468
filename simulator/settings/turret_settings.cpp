/*
 * Loads and saves the positioning keys, fix times, mount lists and element records of the
 * condenser, the filter turrets and the filter wheels. ReadTurretKeys and WriteTurretKeys do the
 * shared part, steered by a PositioningSpec whose name selects the ini section and the mount list
 * key. The functions per device add their element files and extra keys. Range repair is a separate
 * last step on the positioning keys, so a new reader has to call RepairRange itself after
 * ReadTurretKeys.
 */
#include "simulator/settings/turret_settings.h"

#include <string>

#include "simulator/settings/common_process.h"
#include "simulator/settings/element_list_settings.h"
#include "simulator/settings/ini_fields.h"
#include "simulator/settings/number_lists.h"
#include "simulator/settings/positioning_settings.h"

namespace {
// The next-to-last number of each spec, 5, 6 or 8, equals the position count passed along with
// that spec to ReadTurretKeys and WriteTurretKeys, so a change to one calls for the other.
const PositioningSpec kCondenser = {"Condenser", true, false, 1, 1, 5, 1};
const PositioningSpec kFilter1 = {"Filter1", true, false, 1, 1, 6, 1};
const PositioningSpec kFilter2 = {"Filter2", true, false, 1, 1, 6, 1};
const PositioningSpec kEXFilter = {"EXFilter", true, false, 1, 1, 8, 1};
const PositioningSpec kBAFilter = {"BAFilter", true, false, 1, 1, 8, 1};

const qx::NumberListRule kRecordNumber = {kElementRecords - 1, 0, false};

// The mount list's default: record n at position n.
std::string DefaultMounts(int positions) {
    // Five positions give "1,2,3,4,5,", with a comma after the last number too, the same form as
    // the other list defaults.
    std::string text;
    for (int i = 1; i <= positions; ++i) {
        text += std::to_string(i) + ",";
    }
    return text;
}

// The positioning keys, FixTime and the mount list, without the range repair.
void ReadTurretKeys(const CCommonProcess& engine, const PositioningSpec& axis, PositioningKeys& keys,
                    int32_t& fixTime, int32_t* mounted, int positions) {
    const char* file = engine.Path(IniFile::Command);
    ReadPositioningKeys(engine, axis, keys);
    fixTime = qx::ReadIntIn(file, axis.name, "FixTime", 50, 0, 60000, 50);
    // The mount lists of all devices share the section "ALF", with the device name as key, while
    // FixTime sits in the section of that name. The positions argument must fit the array behind
    // mounted, which arrives as a bare pointer.
    qx::ReadNumberList(file, "ALF", axis.name, DefaultMounts(positions).c_str(), kRecordNumber, mounted, positions);
}

int WriteTurretKeys(const CCommonProcess& engine, const PositioningSpec& axis, const PositioningKeys& keys,
                    int32_t fixTime, const int32_t* mounted, int positions) {
    const char* file = engine.Path(IniFile::Command);
    // Keys, FixTime and mount list are written in that order, and a failure skips the rest without
    // undoing what is already in the file.
    return WritePositioningKeys(engine, axis, keys) != 0 ||
                   CSettingFileAccess::WriteInt(file, axis.name, "FixTime", fixTime) != 0 ||
                   CSettingFileAccess::WriteString(file, "ALF", axis.name,
                                                   qx::NumberListText(mounted, positions).c_str()) != 0
               ? 1
               : 0;
}

void ReadFilter1(const CCommonProcess& engine, FilterTurretsBlock& t) {
    FilterTurretBlock& f = t.Filter1;
    // The block is passed twice over: as its PositioningKeys part and through its own FixTime and
    // Mounted members, so one call fills the whole turret.
    ReadTurretKeys(engine, kFilter1, f, f.FixTime, f.Mounted, 6);
    // Record 1 fits turret 1 once: later copies are taken off.
    bool seen = false;
    // The first copy keeps its place: 1, 2, 1, 4, 5, 1 becomes 1, 2, 0, 4, 5, 0, where 0 marks a
    // position with nothing mounted. Other records may repeat.
    for (int32_t& record : f.Mounted) {
        if (record == 1) {
            if (seen) {
                record = 0;
            }
            seen = true;
        }
    }
    RepairRange(kFilter1, f);
    // Taken as it stands, with no range check; a missing or malformed entry gives -1.
    t.FirstNotAnalyPos = CSettingFileAccess::ReadInt("Filter1", "FirstNotAnalyPos", -1, engine.Path(IniFile::Command));
}

void ReadFilter2(const CCommonProcess& engine, FilterTurretBlock& f) {
    // Unlike turret 1, this turret may hold record 1 in several positions, so its mount list is
    // kept as read.
    ReadTurretKeys(engine, kFilter2, f, f.FixTime, f.Mounted, 6);
    RepairRange(kFilter2, f);
}

void ReadWheel(const CCommonProcess& engine, const PositioningSpec& axis, IniFile list, const char* section,
               FilterWheelBlock& w) {
    ReadTurretKeys(engine, axis, w, w.FixTime, w.Mounted, 8);
    // The records come from the wheel's own list file, whereas the keys and mount numbers come
    // from the command file; list and section must therefore name the same wheel as axis.
    ReadFilterList(engine.Path(list), section, w.Records);
    RepairRange(axis, w);
}

int WriteWheel(const CCommonProcess& engine, const PositioningSpec& axis, IniFile list, const char* section,
               const FilterWheelBlock& w) {
    return WriteTurretKeys(engine, axis, w, w.FixTime, w.Mounted, 8) != 0 ||
                   WriteFilterCustomRecords(engine.Path(list), section, w.Records) != 0
               ? 1
               : 0;
}
}  // namespace

int ReadCondenserSettings(const CCommonProcess& engine, CDummyData& data) {
    CondenserBlock& c = data.Condenser;
    ReadTurretKeys(engine, kCondenser, c, c.FixTime, c.Mounted, 5);
    // The element list is independent of the keys read before it; only RepairRange depends on them
    // and has to follow.
    ReadElementList(engine.Path(IniFile::Condenser), "CondenserList", c.Records);
    RepairRange(kCondenser, c);
    return 0;
}

int WriteCondenserSettings(const CCommonProcess& engine, const CDummyData& data) {
    const CondenserBlock& c = data.Condenser;
    return WriteTurretKeys(engine, kCondenser, c, c.FixTime, c.Mounted, 5) != 0 ||
                   WriteElementCustomRecords(engine.Path(IniFile::Condenser), "CondenserList", c.Records) != 0
               ? 1
               : 0;
}

int ReadFilterTurretSettings(const CCommonProcess& engine, CDummyData& data) {
    const char* file = engine.Path(IniFile::Command);
    FilterTurretsBlock& t = data.FilterTurrets;
    ReadFilter1(engine, t);
    ReadFilter2(engine, t.Filter2);
    // Speed, UpDownChange and Analyzer are stored once for both turrets, under the section of the
    // first.
    t.Speed = qx::ReadIntIn(file, "Filter1", "Speed", 0, 0, 1, 0);
    // One list of filter blocks serves both turrets, so it is read once here and not in
    // ReadFilter1 or ReadFilter2.
    ReadElementList(engine.Path(IniFile::FilterBlock), "FilterBlockList", t.FilterBlocks);
    t.UpDownChange = qx::ReadIntIn(file, "Filter1", "UpDownChange", 1, 1, 2, 1);
    t.Analyzer = qx::ReadIntIn(file, "Filter1", "Analyzer", 0, 0, 1, 0);
    return 0;
}

int WriteFilterTurretSettings(const CCommonProcess& engine, const CDummyData& data) {
    const char* file = engine.Path(IniFile::Command);
    const FilterTurretsBlock& t = data.FilterTurrets;
    const FilterTurretBlock& f1 = t.Filter1;
    const FilterTurretBlock& f2 = t.Filter2;
    // The command file is written before the filter block file, so a failure among the keys leaves
    // the block records untouched.
    return WriteTurretKeys(engine, kFilter1, f1, f1.FixTime, f1.Mounted, 6) != 0 ||
                   CSettingFileAccess::WriteInt(file, "Filter1", "FirstNotAnalyPos", t.FirstNotAnalyPos) != 0 ||
                   WriteTurretKeys(engine, kFilter2, f2, f2.FixTime, f2.Mounted, 6) != 0 ||
                   CSettingFileAccess::WriteInt(file, "Filter1", "UpDownChange", t.UpDownChange) != 0 ||
                   CSettingFileAccess::WriteInt(file, "Filter1", "Analyzer", t.Analyzer) != 0 ||
                   WriteElementCustomRecords(engine.Path(IniFile::FilterBlock), "FilterBlockList", t.FilterBlocks) != 0
               ? 1
               : 0;
}

int ReadFilterWheelSettings(const CCommonProcess& engine, CDummyData& data) {
    ReadWheel(engine, kEXFilter, IniFile::EXFilter, "EXFilterList", data.EXFilter);
    ReadWheel(engine, kBAFilter, IniFile::BAFilter, "BAFilterList", data.BAFilter);
    return 0;
}

int WriteFilterWheelSettings(const CCommonProcess& engine, const CDummyData& data) {
    // If the excitation wheel cannot be saved, the barrier wheel is not attempted and its file
    // entries stay as they were.
    return WriteWheel(engine, kEXFilter, IniFile::EXFilter, "EXFilterList", data.EXFilter) != 0 ||
                   WriteWheel(engine, kBAFilter, IniFile::BAFilter, "BAFilterList", data.BAFilter) != 0
               ? 1
               : 0;
}
