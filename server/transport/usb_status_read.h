// Status page reads from the USB devices: the status thread's poll of a microscope slot (the
// last changed page is kept per slot), the direct read, and the laser unit's poll.
#pragma once

#include "platform/base/types.h"

namespace qxs {

// StatusFromDeviceEx and LaserStatusFromDeviceEx results.
inline constexpr int kStatusNewPage = 0;
inline constexpr int kStatusNoChange = -1;
inline constexpr int kStatusNoHandle = 1;
inline constexpr int kStatusDriverError = 2;  // driver errors 1 to 6
inline constexpr int kStatusOtherError = 3;

int StatusFromDeviceEx(int slot);
int ReadStatusIoctl(HANDLE handle, BYTE* buffer, int size, HANDLE event);
int LaserStatusFromDeviceEx(int slot);

// The laser unit's plain exchange: no spacing tick, no pending list, no retries.
int SendToLaserDevice(HANDLE handle, const BYTE* packet, int size);
int ReceiveFromLaserDevice(HANDLE handle, BYTE* buffer, int size);

}  // namespace qxs
