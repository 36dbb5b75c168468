// The simulator's configuration and simulated state. Plain data, zero-filled by value
// initialisation (CDummyData{}), then filled by LoadAllSettings.
// simulator/data/ is the simulator's lowest floor: it includes the standard library and its
// own files only; settings/ and engine/ stand on it.
#pragma once

#include <cstdint>

#include "simulator/data/accessory_blocks.h"
#include "simulator/data/command_tables.h"
#include "simulator/data/controller_records.h"
#include "simulator/data/device_config.h"
#include "simulator/data/laser_blocks.h"
#include "simulator/data/optical_element_blocks.h"
#include "simulator/data/runtime_state.h"

struct CDummyData {
    int32_t IsShowWindow;  // 0 none, 1 microscope window, 2 laser window, 3 both
    int32_t IsSDKInput;
    DeviceInfo Device;
    FirmwareVersion Versions[kFirmwareRecords];
    InstallationStatus Installed;

    MicrometerBlock MicroMeter;
    NosepieceBlock Nosepiece;
    CondenserBlock Condenser;
    FilterTurretsBlock FilterTurrets;
    FilterWheelBlock EXFilter;
    FilterWheelBlock BAFilter;
    MirrorBlock Mirror;
    LightPathBlock LightPath;
    BottomPortBlock Bottom;
    ZDriveBlock ZDrive;
    PiezoZBlock PiezoZ;
    StageDriveBlock XDrive;
    StageDriveBlock YDrive;
    LyraBlock Lyra;
    DichroicMirrorBlock DichroicMirror;
    ShutterBlock Shutter1;
    ShutterBlock Shutter2;
    DscBlock DSC1;
    DscBlock DSC2;
    DiaLampBlock DiaLamp;
    LumetraBlock Lumetra;
    TirfBlock Tirf;

    EventTiming Events;
    ButtonRecord Buttons[kButtons];
    CommandInfoRow CommandInfo[kCommandInfoRows];
    ErrorCodeRow ErrorCodes[kErrorCodeRows];
    int32_t Speed[10];
    PrecisionRange Precision[10];
    MovingProfile Moving;
    MovingLyraSettings MovingLyra;
    ObservationSettings Observation;
    SampleArea Sample;
    TextLaserSettings TextLaser;
    QM5RLaserSettings QM5RLaser;

    // Timed-command flags of the microscope path and of the QM5R path.
    int32_t IsRandomTime;
    int32_t IsRandomTimeQM5R;

    RuntimeState Runtime;
};
