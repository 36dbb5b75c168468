/*
 * Runs the loading and saving of all settings as fixed sequences of steps, made up of engine
 * methods and functions supplied in a hooks structure. Loading runs every step even after a
 * failure and repairs the data at two points: the installation flags early on, and rules that span
 * several sections once those sections are read. Saving collects its writes in a batch, stops
 * calling writers at the first failure and commits at the end. Both return 0 for success and 1
 * otherwise.
 */
#include "simulator/settings/load_save.h"

#include "platform/fs/profile.h"

namespace {
using Reader = int (CCommonProcess::*)(CDummyData&) const;
using Writer = int (CCommonProcess::*)(const CDummyData&) const;

// The upper limit is applied last, so it wins if the limits are crossed: 5 with lower 10 and upper
// 3 ends as 3.
void ClampInto(int32_t& value, int32_t lower, int32_t upper) {
    if (value < lower) {
        value = lower;
    }
    if (value > upper) {
        value = upper;
    }
}

// Takes the offset lens range from the objective now in the light path, then pulls the lens
// position into it. With a range of 0 to 500, a position of 800 becomes 500.
void ApplyLyraOffsetRange(CDummyData& data) {
    const NosepieceBlock& nosepiece = data.Nosepiece;
    const int32_t position = nosepiece.PositionStatus;
    if (position < 1 || position > 6) {
        return;  // no objective in the light path: the file's range stands
    }
    // Positions count from 1, the array from 0. The stored record number is checked before it is
    // used as an index.
    const int32_t record = nosepiece.Mounted[position - 1];
    if (record < 0 || record >= kElementRecords) {
        return;
    }
    const ObjectiveRecord& objective = nosepiece.Objectives[record];
    LyraOffsetLensBlock& lens = data.Lyra.OffsetLens;
    lens.Min = objective.LyraOffsetLower;
    lens.Max = objective.LyraOffsetUpper;
    ClampInto(lens.PositionStatus, lens.Min, lens.Max);
}
}  // namespace

// Settles values that depend on more than one section, so each section used here must already have
// been read.
void ApplyConsistencyRules(CDummyData& data) {
    // Both shutters having the same nonzero type is a conflict. Neither is preferred, so both are
    // reset; two of type 0 are left as they are.
    if (data.Shutter1.Type == data.Shutter2.Type && data.Shutter1.Type != 0) {
        data.Shutter1.Type = data.Shutter1.Maker = 0;
        data.Shutter2.Type = data.Shutter2.Maker = 0;
    }

    int32_t (&ports)[4] = data.LightPath.Port;
    const auto port = [](int32_t p) { return static_cast<uint16_t>(p); };
    // If the check refuses the four ports, all are replaced together: 1, 2, 3, 4, or 1, 2, 5, 6
    // when QxEMain is 2.
    if (CCommonProcess::CheckLightPathPorts(data, port(ports[0]), port(ports[1]), port(ports[2]), port(ports[3])) != 0) {
        const bool eb = data.Device.QxEMain == 2;
        ports[0] = 1;
        ports[1] = 2;
        ports[2] = eb ? 5 : 3;
        ports[3] = eb ? 6 : 4;
    }

    SampleArea& s = data.Sample;
    // The sample area is only ever narrowed to the drive's travel: with a drive minimum of -100,
    // an XMin of -250 becomes -100 and one of -50 stays.
    if (s.XMin < data.XDrive.Min) {
        s.XMin = data.XDrive.Min;
    }
    if (s.XMax > data.XDrive.Max) {
        s.XMax = data.XDrive.Max;
    }
    if (s.YMin < data.YDrive.Min) {
        s.YMin = data.YDrive.Min;
    }
    if (s.YMax > data.YDrive.Max) {
        s.YMax = data.YDrive.Max;
    }

    // The search runs only when the analyzer value is 0; another value is kept.
    if (data.FilterTurrets.Analyzer == 0) {
        CCommonProcess::FindAnalyzerPosition(data);
    }

    ApplyLyraOffsetRange(data);
}

// The order is part of the contract: the device and installation readers feed the repair, and the
// consistency rules need the nosepiece, drives and sample area.
int LoadAllSettings(const CCommonProcess& engine, CDummyData& data, const SettingsHooks& hooks) {
    int result = 0;
    // A failing step is remembered, never a reason to skip the rest: a skipped step would
    // leave zeros that the save at exit writes over the user's settings.
    const auto run = [&](Reader reader) { result |= (engine.*reader)(data); };
    // The hooks are called without a null test, so the caller must set every one of them.
    const auto hook = [&](SettingsHooks::Reader reader) { result |= reader(engine, data); };

    run(&CCommonProcess::ReadWindowSelection);
    run(&CCommonProcess::ReadLyraType);

    run(&CCommonProcess::ReadDeviceInfo);
    run(&CCommonProcess::ReadInstallationStatus);
    run(&CCommonProcess::ReadZDriveSettings);
    run(&CCommonProcess::ReadLightPathSettings);
    run(&CCommonProcess::ReadSpeedTable);
    run(&CCommonProcess::ReadPrecisionTable);
    run(&CCommonProcess::ReadCommandInfoTable);
    run(&CCommonProcess::ReadEventTiming);

    // Comes before the check because it can clear flags the check looks at. Rebuilding happens
    // only if the check fails, as it discards the optional accessories.
    CCommonProcess::ApplyHubBLimit(data);
    if (CCommonProcess::CheckInstallation(data) != 0) {
        CCommonProcess::RebuildInstallation(data);
    }

    hook(hooks.readNosepiece);
    hook(hooks.readCondenser);
    run(&CCommonProcess::ReadShutter1Settings);
    run(&CCommonProcess::ReadShutter2Settings);
    hook(hooks.readFilterTurrets);
    run(&CCommonProcess::ReadDiaLampSettings);
    run(&CCommonProcess::ReadLumetraSettings);
    run(&CCommonProcess::ReadPiezoZSettings);

    run(&CCommonProcess::ReadBottomPortSettings);
    run(&CCommonProcess::ReadButtonMaps);
    hook(hooks.readFilterWheels);
    run(&CCommonProcess::ReadDsc1Settings);
    run(&CCommonProcess::ReadDsc2Settings);
    run(&CCommonProcess::ReadMovingProfile);
    run(&CCommonProcess::ReadMovingLyraSettings);

    run(&CCommonProcess::ReadVersions);
    run(&CCommonProcess::ReadLyraSettings);
    run(&CCommonProcess::ReadDichroicMirrorSettings);
    run(&CCommonProcess::ReadXDriveSettings);
    run(&CCommonProcess::ReadYDriveSettings);
    run(&CCommonProcess::ReadMicrometerSettings);
    run(&CCommonProcess::ReadMirrorSettings);
    run(&CCommonProcess::ReadTirfSettings);

    run(&CCommonProcess::ReadObservationSettings);
    run(&CCommonProcess::ReadSampleArea);

    // Placed after the last reader it depends on; moved earlier, a later step would overwrite its
    // corrections with the file's values.
    ApplyConsistencyRules(data);

    hook(hooks.readLaserUnit);
    run(&CCommonProcess::ReadRandomTime);
    hook(hooks.readTextLaser);
    return result != 0 ? 1 : 0;
}

// Unlike loading, this stops at the first failing writer, because the && chain does not call the
// ones after it. The laser unit comes last, so any earlier failure leaves it unsaved.
int SaveAllSettings(const CCommonProcess& engine, const CDummyData& data, const SettingsHooks& hooks) {
    // Every file is replaced once at the end, so no reader ever sees a half-written save.
    kp::profile::Batch batch;
    const auto run = [&](Writer writer) { return (engine.*writer)(data) == 0; };
    const auto hook = [&](SettingsHooks::Writer writer) { return writer(engine, data) == 0; };

    const bool ok = run(&CCommonProcess::WriteWindowSelection) && run(&CCommonProcess::WriteDeviceInfo) &&
                    run(&CCommonProcess::WriteInstallationStatus) && run(&CCommonProcess::WriteZDriveSettings) &&
                    run(&CCommonProcess::WriteLightPathSettings) && run(&CCommonProcess::WriteEventTiming) &&
                    run(&CCommonProcess::WriteCommandInfo) && hook(hooks.writeNosepiece) &&
                    hook(hooks.writeCondenser) && run(&CCommonProcess::WriteShutter1Settings) &&
                    run(&CCommonProcess::WriteShutter2Settings) && hook(hooks.writeFilterTurrets) &&
                    run(&CCommonProcess::WriteDiaLampSettings) && run(&CCommonProcess::WriteLumetraSettings) &&
                    run(&CCommonProcess::WritePiezoZSettings) && run(&CCommonProcess::WriteBottomPortSettings) &&
                    run(&CCommonProcess::WriteButtonMaps) && hook(hooks.writeFilterWheels) &&
                    run(&CCommonProcess::WriteDsc1Settings) && run(&CCommonProcess::WriteDsc2Settings) &&
                    run(&CCommonProcess::WriteMovingProfile) && run(&CCommonProcess::WriteVersions) &&
                    run(&CCommonProcess::WriteLyraSettings) && run(&CCommonProcess::WriteDichroicMirrorSettings) &&
                    run(&CCommonProcess::WriteXDriveSettings) && run(&CCommonProcess::WriteYDriveSettings) &&
                    run(&CCommonProcess::WriteMicrometerSettings) && run(&CCommonProcess::WriteMirrorSettings) &&
                    run(&CCommonProcess::WriteTirfSettings) && run(&CCommonProcess::WriteObservationSettings) &&
                    run(&CCommonProcess::WriteSampleArea) && hook(hooks.writeTextLaser) &&
                    hook(hooks.writeLaserUnit);
    // Commit is called even when a writer failed, and success needs both the writers and the
    // commit.
    const bool committed = batch.Commit() != FALSE;
    return ok && committed ? 0 : 1;
}
