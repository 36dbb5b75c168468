// Device information, firmware versions and the installation flags.
#pragma once

#include <cstdint>

struct DeviceInfo {
    uint8_t DeviceType;
    uint8_t StatusChangeInfo;
    uint8_t StatusPageNummber;
    int32_t USBCommunicateState;  // 0 = the simulated link is down
    int32_t QxEMain;              // main body: 0 none, 1 "Qx-E", 2 "Qx-EB"
    int32_t HubA;
    int32_t HubB;
    int32_t Remote;
    int32_t Ergo;
    int32_t JOYStick;
    int32_t LimitFlag;  // software Z, X and Y limits in force
    int32_t BuzzerEMain;
    int32_t BuzzerRemote;
};

// Controllers 0 to 9, as a client may name them in a version read ("08n1" to "08n3").
inline constexpr int kFirmwareRecords = 10;

struct FirmwareVersion {
    uint8_t Index;
    char Version[7];
    uint16_t Checksum;
    char ProgramName[10];
};

// 1 = installed.
struct InstallationStatus {
    int32_t Objectives;  // 0 none, 1 nosepiece with Lyra, 2 without
    int32_t ObjectivesNoLyra;
    int32_t Condenser;
    int32_t Filter1;
    int32_t Filter2;
    int32_t EXFilter;
    int32_t BAFilter;
    int32_t Mirror;
    int32_t MicroMeter;
    int32_t OpticalPath;
    int32_t Bottom;
    int32_t PiezoZ;
    int32_t ZDrive;
    int32_t XDrive;
    int32_t YDrive;
    int32_t Lyra;
    int32_t Shutter1;
    int32_t Shutter2;
    int32_t DSC1;
    int32_t DSC2;
    int32_t DiaLamp;
    int32_t EpiLamp;
    int32_t Lumetra;
};
