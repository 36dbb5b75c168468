// Finding microscope controllers and laser units among the driver's device interfaces, binding
// slots to them and opening their handles in the way the installed driver version requires.
#pragma once

#include <string>

#include "platform/base/guid.h"
#include "platform/base/types.h"

namespace qxs {

// The driver's device interface class.
inline constexpr GUID kUsbInterfaceClass = kp::guid::Make("{6850537E-9503-42CE-96DD-47049E09BA40}");

// The USB vendor number is a machine setting: HKEY_LOCAL_MACHINE "Software\Kavro\Platform"
// "UsbVendorId" (four hex digits as text, or a number). Without it no device matches.
inline constexpr const char* kUsbVendorValue = "UsbVendorId";
std::string UsbVendorMarker();

// The number of present devices of the kind (at most 100, the map's size); fills its map.
int CountQxDevices();
int CountLaserDevices();
// 1 when the interface path of device i was copied; 0 for a missing buffer, an unknown device
// or a path that does not fit with its terminator (the buffer is cleared first).
int GetDevicePath(int device, char* buffer, int size);
int GetLaserDevicePath(int device, char* buffer, int size);
// The device number a microscope slot is bound to.
void SetDeviceIndexByIndex(int slot, int device);
int GetDeviceIndexOfSlot(int slot);

HANDLE OpenDeviceHandle(int device, HANDLE* second);
HANDLE OpenLaserDeviceHandle(int device, HANDLE* second);
int GetDeviceDriverVersion(HANDLE handle);
int GetLaserDriverVersion(HANDLE handle);

// Requests 0x22200C and 0x222008 on a handle.
int GetDriverDeviceId(HANDLE handle, DWORD* id);
int GetLaserDriverDeviceId(HANDLE handle, DWORD* id);
int GetDeviceAliveData(HANDLE handle, BYTE* buffer, int size);
// The alive request on the slot's device handle; 0 without a valid handle or outside 0 to 100.
int IsDeviceAlive(int slot);

// Reopens a slot's handles; 1 for every slot from 0 to 100.
int RefreshDeviceHandle(int slot);

void ResetEnumerationMaps();

}  // namespace qxs
