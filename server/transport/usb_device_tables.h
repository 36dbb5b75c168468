// The process-wide per-slot tables of the USB transport: device handles, second handles for
// overlapped status reads, overlapped-status records, last status pages and their times, for
// microscope controllers and laser units; the open-device counts and the driver types.
#pragma once

#include "platform/base/types.h"
#include "platform/devices/device_file.h"

namespace qxs {

// Neither empty nor INVALID_HANDLE_VALUE.
bool IsValidHandle(HANDLE handle);

// Both handles of a slot; the status time goes to 0 and the last page is cleared. Slots outside
// 0 to 100 are ignored and read as empty.
void SetDeviceHandles(int slot, HANDLE device, HANDLE second);
void SetLaserDeviceHandles(int slot, HANDLE device, HANDLE second);
HANDLE GetDeviceHandle(int slot);
HANDLE GetStatusHandle(int slot);
HANDLE GetLaserDeviceHandle(int slot);
HANDLE GetLaserStatusHandle(int slot);

// Creates (create 1) the slot's auto-reset event "QX-overlap-%04d" / "QM5R-overlap-%04d" with a
// cleared record, or closes it.
void SetOverlapEvent(int slot, int create);
void SetLaserOverlapEvent(int slot, int create);
// The slot's record; null outside 0 to 100.
OVERLAPPED* GetOverlapRecord(int slot);
OVERLAPPED* GetLaserOverlapRecord(int slot);

// 1 after copying the first `size` (at most 64) bytes of the slot's last page, 0 outside 0 to 100.
int GetStatusPacket(int slot, BYTE* buffer, int size);
int GetLaserStatusPacket(int slot, BYTE* buffer, int size);
// Stores the page when it differs from the slot's last one; true when stored.
bool StoreStatusPage(int slot, const BYTE* page);
bool StoreLaserStatusPage(int slot, const BYTE* page);
DWORD GetStatusTime(int slot);
DWORD GetLaserStatusTime(int slot);
void SetStatusTime(int slot, DWORD tick);
void SetLaserStatusTime(int slot, DWORD tick);

// n = 0 resets the count; otherwise it moves by n and stops at 0.
void AddOpenDeviceCount(int n);
int GetOpenDeviceCount();
void AddOpenLaserCount(int n);
int GetOpenLaserCount();

// -1 until the first version query of the kind, then 0, 1 or 2 for the process.
int& MicroscopeDriverType();
int& LaserDriverType();

// Clears every table at the start of the run (also the maps, the bad-reply counts and the
// simulator binding's entry points; never the binding's load count).
void ResetDeviceTables();
// Closes every handle at the end of the run.
void CloseDeviceHandle();

}  // namespace qxs
