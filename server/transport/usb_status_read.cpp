/*
 * Polls status pages from microscope slots and laser units and offers direct exchanges on a given
 * handle. A poll picks plain or overlapped reading from the driver type set when a device was
 * opened, waits for the page, notes the time and stores the page if it carries the right marker
 * and has changed. The poll results are the kStatus codes, while the direct functions return
 * non-zero for success.
 */
#include "server/transport/usb_status_read.h"

#include <cstdio>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/devices/device_file.h"
#include "platform/devices/usb/usb_requests.h"
#include "server/log/debug_log.h"
#include "server/transport/device_slots.h"
#include "server/transport/driver_error_text.h"
#include "server/transport/transport_timing.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"

namespace qxs {

namespace {

void LogIoErrors(DWORD ioError, DWORD resultError, int slot)
{
    char line[80];
    std::snprintf(line, sizeof line, "DeviceIoControl ERR=%x, GetOverlappedResult ERR=%x", ioError, resultError);
    WriteDebugLog("ThreadFunc", line, 0, slot);
}

// Errors 1 to 6 are told apart from the rest: 5 gives kStatusDriverError, while 0 or 31 gives
// kStatusOtherError.
int ErrorResult(DWORD error) { return error >= 1 && error <= 6 ? kStatusDriverError : kStatusOtherError; }

// Stores a changed page that starts with `marker`.
int Judge(int slot, const BYTE* page, BYTE marker, bool laser)
{
    // A page with another first byte is dropped and looks to the caller like an unchanged one.
    if (page[0] != marker) return kStatusNoChange;
    const bool stored = laser ? StoreLaserStatusPage(slot, page) : StoreStatusPage(slot, page);
    return stored ? kStatusNewPage : kStatusNoChange;
}

}  // namespace

// Types 0 and -1 read synchronously on the device handle; types 1 and 2 need the slot's overlapped
// record and its event. A failed synchronous read gives kStatusNoHandle, the same result as a
// missing handle.
int StatusFromDeviceEx(int slot)
{
    if (!IsDeviceSlot(slot) || !IsValidHandle(GetDeviceHandle(slot))) return kStatusNoHandle;
    const int type = MicroscopeDriverType();
    HANDLE second = GetStatusHandle(slot);
    if (type == 2 && !IsValidHandle(second)) WriteDebugLog("StatusFromDeviceEx", "Invalid Overlap Handle", 0, slot);
    BYTE page[64] = {};
    SetLastError(0);
    DWORD returned = 0;
    if (type == 0 || type == -1) {
        if (!DeviceIoControl(GetDeviceHandle(slot), IOCTL_KAVRO_USB_READ_STATUS, nullptr, 0, page, 64, &returned,
                             nullptr)) {
            LogIoErrors(0, 0, slot);
            return kStatusNoHandle;
        }
    } else {
        OVERLAPPED* record = GetOverlapRecord(slot);
        if (!IsValidHandle(record->hEvent)) return kStatusNoHandle;
        // Type 1 has no second handle because its device handle is itself overlapped. Type 2 falls
        // back to the device handle when its second one is invalid.
        HANDLE handle = IsValidHandle(second) ? second : GetDeviceHandle(slot);
        if (!DeviceIoControl(handle, IOCTL_KAVRO_USB_READ_STATUS, nullptr, 0, page, 64, &returned, record)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                // Waits without a time limit. The function must not return earlier, because the
                // driver may still write into the page on this stack.
                if (!GetOverlappedResult(handle, record, &returned, TRUE)) {
                    const DWORD resultError = GetLastError();
                    GetDriverErrorName("StatusFromDeviceEx", resultError, slot);
                    LogIoErrors(ERROR_IO_PENDING, resultError, slot);
                    return ErrorResult(resultError);
                }
                // An empty read goes on: the zeroed page lacks the marker, so the result is
                // kStatusNoChange.
                if (returned == 0) WriteDebugLog("ThreadFunc", "StatusFromDevice is OK, dwWritten:0", 0, slot);
            } else if (error >= 1 && error <= 6) {
                return kStatusDriverError;
            } else {
                LogIoErrors(error, 0, slot);
                return kStatusOtherError;
            }
        }
    }
    // Set after each successful read, also when the page is unchanged, so it tells when the device
    // last answered.
    SetStatusTime(slot, GetTickCount());
    return Judge(slot, page, '@', false);
}

// Only type 1 opens the microscope's main handle as overlapped, so only that type needs the event;
// without one it returns 0.
int ReadStatusIoctl(HANDLE handle, BYTE* buffer, int size, HANDLE event)
{
    const DWORD capacity = size < 0 ? 0 : static_cast<DWORD>(size);
    DWORD returned = 0;
    if (MicroscopeDriverType() != 1)
        return DeviceIoControl(handle, IOCTL_KAVRO_USB_READ_STATUS, nullptr, 0, buffer, capacity, &returned, nullptr);
    if (!event) return 0;
    OVERLAPPED record{};
    record.hEvent = event;
    if (DeviceIoControl(handle, IOCTL_KAVRO_USB_READ_STATUS, nullptr, 0, buffer, capacity, &returned, &record)) return 1;
    if (GetLastError() != ERROR_IO_PENDING) return 0;
    // The record and the caller's buffer must outlive the request, hence the blocking wait.
    return GetOverlappedResult(handle, &record, &returned, TRUE) ? 1 : 0;
}

// Unlike the microscope poll, this needs the slot's event for every driver type. Type 2 reads on
// the status handle, the others on the device handle.
int LaserStatusFromDeviceEx(int slot)
{
    if (!IsDeviceSlot(slot)) return kStatusNoHandle;
    OVERLAPPED* record = GetLaserOverlapRecord(slot);
    if (!IsValidHandle(record->hEvent)) return kStatusNoHandle;
    HANDLE handle = LaserDriverType() == 2 ? GetLaserStatusHandle(slot) : GetLaserDeviceHandle(slot);
    BYTE page[64] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_KAVRO_USB_READ_STATUS, nullptr, 0, page, 64, &returned, record)) {
        DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING && GetOverlappedResult(handle, record, &returned, TRUE)) {
            error = 0;
        } else if (error == ERROR_IO_PENDING) {
            // This is the error of GetOverlappedResult, which replaces the pending code before it
            // is classified.
            error = GetLastError();
        }
        if (error != 0) return ErrorResult(error);
    }
    SetLaserStatusTime(slot, GetTickCount());
    return Judge(slot, page, 'Q', true);
}

// A fixed pause of 5 ms precedes every write, whatever the time since the last call. A negative
// size is sent as 0.
int SendToLaserDevice(HANDLE handle, const BYTE* packet, int size)
{
    TransportSleep(5);
    DWORD returned = 0;
    return DeviceIoControl(handle, IOCTL_KAVRO_USB_WRITE, const_cast<BYTE*>(packet), size < 0 ? 0 : static_cast<DWORD>(size),
                           nullptr, 0, &returned, nullptr);
}

// Pauses 2 ms before each read and, as in the write, passes the driver's result on unchanged.
int ReceiveFromLaserDevice(HANDLE handle, BYTE* buffer, int size)
{
    TransportSleep(2);
    DWORD returned = 0;
    return DeviceIoControl(handle, IOCTL_KAVRO_USB_READ_REPLY, nullptr, 0, buffer, size < 0 ? 0 : static_cast<DWORD>(size),
                           &returned, nullptr);
}

}  // namespace qxs
