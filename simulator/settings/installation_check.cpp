// Consistency of the installation flags with the way the microscope is connected.
#include "simulator/settings/accessory_availability.h"
#include "simulator/settings/common_process.h"

namespace {
// The order in which the check walks the flags; the nosepiece rows come last.
const uint8_t kCheckOrder[] = {0x0A, 0x0B, 0x0C, 0xB9, 0xAD, 0xAE, 0xAB, 0xAC, 0xB3, 0xB4, 0xA7, 0xA9, 0xB5,
                               0xA8, 0xB1, 0xB2, 0xAA, 0xB7, 0xA3, 0xA4, 0xA2, 0xA6, 0xA5, 0xA0, 0xA1};
}  // namespace

int CCommonProcess::GetCurrentConnectionPattern(const CDummyData& data) {
    // Both hubs set is no valid hub; the check below rejects it, and HUB-A counts until repaired.
    const int32_t hub = data.Device.HubA == 1 ? 1 : data.Device.HubB == 1 ? 2 : 0;
    return GetConnectionPattern(data.Device.QxEMain, hub);
}

// Acts only when hub B is set alone. Up to two of the seven accessories may be installed; a third
// clears all seven, since nothing here tells which one to keep.
void CCommonProcess::ApplyHubBLimit(CDummyData& data) {
    if (data.Device.HubB != 1 || data.Device.HubA != 0) {
        return;
    }
    InstallationStatus& s = data.Installed;
    int32_t* const flags[] = {&s.Filter1, &s.Filter2, &s.Condenser, &s.EXFilter, &s.BAFilter, &s.MicroMeter, &s.Mirror};
    int installed = 0;
    for (int32_t* flag : flags) {
        installed += *flag == 1 ? 1 : 0;
    }
    if (installed >= 3) {
        for (int32_t* flag : flags) {
            *flag = 0;
        }
    }
}

// Returns 0 when the flags fit the connection, 1 otherwise. The device values are checked first,
// so the pattern is worked out only from a valid combination.
int CCommonProcess::CheckInstallation(const CDummyData& data) {
    const DeviceInfo& d = data.Device;
    if (d.QxEMain < 0 || d.QxEMain > 2 || d.HubA < 0 || d.HubA > 1 || d.HubB < 0 || d.HubB > 1) {
        return 1;
    }
    if ((d.QxEMain == 0 && d.HubA == 0 && d.HubB == 0) || (d.HubA == 1 && d.HubB == 1)) {
        return 1;
    }
    const int pattern = GetCurrentConnectionPattern(data);
    for (uint8_t code : kCheckOrder) {
        const int32_t flag = *InstallationFlag(data, code);
        const int entry = AvailabilityEntry(code, pattern);
        // Entry 0 demands a cleared flag and entry 3 a set one; other entries accept either.
        if ((entry == 0 && flag != 0) || (entry == 3 && flag != 1)) {
            return 1;
        }
    }
    return 0;
}

// Repairs the device values first, because the pattern is computed from them. The flags are then
// rebuilt from the table alone: only entry 3 gives 1, so an optional accessory that was installed
// is cleared as well.
void CCommonProcess::RebuildInstallation(CDummyData& data) {
    DeviceInfo& d = data.Device;
    if (d.QxEMain == 0 && d.HubA == 0 && d.HubB == 0) {
        d.QxEMain = 1;
    }
    if (d.HubA == 1 && d.HubB == 1) {
        d.HubB = 0;
    }
    const int pattern = GetCurrentConnectionPattern(data);
    auto derived = [pattern](uint8_t code) { return AvailabilityEntry(code, pattern) == 3 ? 1 : 0; };
    for (uint8_t code : kCheckOrder) {
        if (code != 0xA0 && code != 0xA1) {
            *InstallationFlag(data, code) = derived(code);
        }
    }
    // The two nosepiece codes share this one field, which the loop above leaves out. It becomes 1
    // only when both entries are 3; if they differ it is 0.
    data.Installed.Objectives = derived(0xA0) == derived(0xA1) ? derived(0xA0) : 0;
}
