/*
 * Reads, repairs and writes the settings the positioning accessories share, with a PositioningSpec
 * supplying the section name, defaults and limits. PositionStatus lives in the application file
 * and the other keys in the command file. Reading does not compare positions with the range;
 * RepairRange does, so it must run after ReadPositioningKeys.
 */
#include "simulator/settings/positioning_settings.h"

#include "simulator/settings/ini_fields.h"

void ReadPositioningKeys(const CCommonProcess& engine, const PositioningSpec& axis, PositioningKeys& keys) {
    const char* file = engine.Path(IniFile::Command);
    const char* n = axis.name;
    keys.InitialPosition = CSettingFileAccess::ReadInt("InitialPosition", n, axis.initial, file);
    if (axis.hasActionStatus) {
        keys.ActionStatus = qx::ReadIntIn(file, "ActionStatus", n, 0, 0, 1, 0);
    }
    keys.Limitation = axis.limitationRange ? qx::ReadIntIn(file, "Limitation", n, 0, 0, 2, 0) : 0;
    keys.PositionStatus =
        CSettingFileAccess::ReadInt("PositionStatus", n, axis.initial, engine.Path(IniFile::Application));
    keys.Min = CSettingFileAccess::ReadInt(n, "Min", axis.min, file);
    keys.Max = CSettingFileAccess::ReadInt(n, "Max", axis.max, file);
    keys.Unit = qx::ReadIntIn(file, n, "Unit", axis.unit, 1, 65535, axis.unit);
    // Not taken from the file: each load starts with 1, although the writer stores the key.
    keys.Step = 1;
}

// The limits are settled first because the positions are then tested against them. With a spec of
// 1 to 6, Min 5 and Max 3 become 1 and 6; an initial position of 5 then stays, while 9 returns to
// the spec's initial value.
void RepairRange(const PositioningSpec& axis, PositioningKeys& keys) {
    if (keys.Min < axis.min) {
        keys.Min = axis.min;
    }
    if (keys.Max < keys.Min) {
        keys.Min = axis.min;
        keys.Max = axis.max;
    }
    if (keys.InitialPosition < keys.Min || keys.InitialPosition > keys.Max) {
        keys.InitialPosition = axis.initial;
    }
    if (keys.PositionStatus < keys.Min || keys.PositionStatus > keys.Max) {
        keys.PositionStatus = axis.initial;
    }
}

int WritePositioningKeys(const CCommonProcess& engine, const PositioningSpec& axis, const PositioningKeys& keys) {
    const char* file = engine.Path(IniFile::Command);
    const char* n = axis.name;
    if (CSettingFileAccess::WriteLong(file, "InitialPosition", n, keys.InitialPosition) != 0) {
        return 1;
    }
    // An accessory without an action status gets no such key, matching the reader, which leaves
    // the field untouched.
    if (axis.hasActionStatus && CSettingFileAccess::WriteInt(file, "ActionStatus", n, keys.ActionStatus) != 0) {
        return 1;
    }
    return CSettingFileAccess::WriteInt(file, "Limitation", n, keys.Limitation) != 0 ||
                   CSettingFileAccess::WriteLong(engine.Path(IniFile::Application), "PositionStatus", n,
                                                 keys.PositionStatus) != 0 ||
                   CSettingFileAccess::WriteLong(file, n, "Min", keys.Min) != 0 ||
                   CSettingFileAccess::WriteLong(file, n, "Max", keys.Max) != 0 ||
                   CSettingFileAccess::WriteInt(file, n, "Unit", keys.Unit) != 0 ||
                   CSettingFileAccess::WriteInt(file, n, "Step", keys.Step) != 0
               ? 1
               : 0;
}
