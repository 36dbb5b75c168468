/*
 * Holds a fixed table of what each connection pattern allows for a device code, and ties a code to
 * the flag that says whether the device is installed. Both lookups work from the code alone and
 * keep no state. A code can have a row and yet no flag, so test the two results separately.
 */
#include "simulator/settings/accessory_availability.h"

const AccessoryAvailability kAccessoryAvailability[30] = {
    {0xA0, {1, 1, 1, 1, 1, 1, 0, 0}}, {0xA1, {1, 1, 1, 1, 1, 1, 2, 2}}, {0xA2, {0, 0, 2, 2, 1, 1, 2, 1}},
    {0xA3, {0, 0, 2, 2, 1, 1, 2, 1}}, {0xA4, {0, 0, 2, 2, 1, 1, 2, 1}}, {0xA5, {0, 0, 2, 2, 1, 1, 2, 1}},
    {0xA6, {0, 0, 2, 2, 1, 1, 2, 1}}, {0xA7, {0, 0, 2, 2, 1, 1, 2, 1}}, {0xA8, {0, 0, 2, 2, 1, 1, 2, 1}},
    {0xA9, {3, 3, 3, 3, 3, 3, 0, 0}}, {0xAA, {0, 3, 0, 3, 0, 3, 0, 0}}, {0xAB, {3, 3, 3, 3, 3, 3, 0, 0}},
    {0xAC, {2, 2, 2, 2, 2, 2, 0, 0}}, {0xAD, {0, 0, 2, 2, 2, 2, 2, 2}}, {0xAE, {0, 0, 2, 2, 2, 2, 2, 2}},
    {0xAF, {1, 1, 1, 1, 1, 1, 0, 0}}, {0xB0, {1, 1, 1, 1, 1, 1, 0, 0}}, {0xB1, {0, 0, 2, 2, 2, 2, 2, 2}},
    {0xB2, {0, 0, 2, 2, 2, 2, 2, 2}}, {0xB3, {0, 0, 2, 2, 2, 2, 2, 2}}, {0xB4, {0, 0, 2, 2, 2, 2, 2, 2}},
    {0xB5, {0, 0, 2, 2, 2, 2, 2, 2}}, {0xB6, {0, 0, 2, 2, 2, 2, 2, 2}}, {0xB7, {0, 0, 0, 0, 0, 0, 0, 0}},
    {0xB8, {0, 0, 0, 0, 0, 0, 0, 0}}, {0xB9, {0, 0, 2, 2, 0, 0, 2, 0}}, {0xBA, {0, 0, 2, 2, 0, 0, 2, 0}},
    {0x0A, {0, 0, 2, 2, 0, 0, 2, 0}}, {0x0B, {0, 0, 1, 1, 1, 1, 1, 1}}, {0x0C, {0, 0, 1, 1, 1, 1, 1, 1}},
};

// A pattern outside 0 to 7 gives -1 as well, which stays apart from 0, must be absent. Code 0xA2
// with pattern 4 gives 1.
int AvailabilityEntry(uint8_t code, int pattern) {
    if (pattern < 0 || pattern >= kConnectionPatterns) {
        return -1;
    }
    for (const auto& row : kAccessoryAvailability) {
        if (row.code == code) {
            return row.entry[pattern];
        }
    }
    return -1;
}

// The pointer leads into data itself, so a write through it changes the installation. Codes 0xAF,
// 0xB0, 0xB6, 0xB8 and 0xBA have a row but no flag and give null.
int32_t* InstallationFlag(CDummyData& data, uint8_t code) {
    InstallationStatus& s = data.Installed;
    switch (code) {
    case 0xA0: return &s.Objectives;
    case 0xA1: return &s.ObjectivesNoLyra;
    case 0xA2: return &s.Condenser;
    case 0xA3: return &s.Filter1;
    case 0xA4: return &s.Filter2;
    case 0xA5: return &s.EXFilter;
    case 0xA6: return &s.BAFilter;
    case 0xA7: return &s.Mirror;
    case 0xA8: return &s.MicroMeter;
    case 0xA9: return &s.OpticalPath;
    case 0xAA: return &s.Bottom;
    case 0xAB: return &s.ZDrive;
    case 0xAC: return &s.PiezoZ;
    case 0xAD: return &s.XDrive;
    case 0xAE: return &s.YDrive;
    case 0xB1: return &s.Shutter1;
    case 0xB2: return &s.Shutter2;
    case 0xB3: return &s.DSC1;
    case 0xB4: return &s.DSC2;
    case 0xB5: return &s.DiaLamp;
    case 0xB7: return &s.EpiLamp;
    case 0xB9: return &s.Lumetra;
    case 0x0A: return &data.Device.Remote;
    case 0x0B: return &data.Device.Ergo;
    case 0x0C: return &data.Device.JOYStick;
    default: return nullptr;
    }
}

const int32_t* InstallationFlag(const CDummyData& data, uint8_t code) {
    // The cast lets both overloads share one switch; nothing is written, and the result is const
    // again.
    return InstallationFlag(const_cast<CDummyData&>(data), code);
}
