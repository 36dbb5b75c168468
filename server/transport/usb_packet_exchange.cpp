/*
 * Sends command packets to a controller slot and reads its replies, retrying according to the kind
 * of driver error. Both directions check the slot, keep a short distance from the previous driver
 * call and look up the handle on each attempt, so a handle refreshed between attempts is used at
 * once. A successful write enters the packet in the pending list, and a reply ends the read only
 * when ResponseCheck accepts it.
 */
#include "server/transport/usb_packet_exchange.h"

#include <atomic>
#include <cstdio>

#include "platform/base/clock.h"
#include "platform/base/errors.h"
#include "platform/devices/device_file.h"
#include "platform/devices/usb/usb_requests.h"
#include "server/log/debug_log.h"
#include "server/text/command_code.h"
#include "server/transport/device_slots.h"
#include "server/transport/driver_error_text.h"
#include "server/transport/pending_commands.h"
#include "server/transport/transport_timing.h"
#include "server/transport/usb_device_tables.h"
#include "server/transport/usb_discovery.h"

namespace qxs {

namespace {

// The sixth failure of a kind may reopen the handle, the seventh gives up, so one attempt is left
// for the new handle.
constexpr int kAttempts = 7;

// One tick for all slots. The atomic exchange reads the previous time and publishes the new one in
// a single step.
std::atomic<DWORD>& LastDriverCall()
{
    static std::atomic<DWORD>& tick = *new std::atomic<DWORD>(0);
    return tick;
}

void SpaceBeforeWrite()
{
    const DWORD now = GetTickCount();
    // Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFFFE to 1 is 3 ms, so
    // this still sleeps.
    if (now - LastDriverCall().exchange(now) < 5) TransportSleep(5);
}

void SpaceBeforeRead()
{
    const DWORD now = GetTickCount();
    if (now - LastDriverCall().exchange(now) <= 2) TransportSleep(2);
}

// Called after the driver returns, so the spacing counts from the end of a call, not from its
// start.
void MarkDriverCall() { LastDriverCall().exchange(GetTickCount()); }

bool IsTransferError(DWORD error)
{
    switch (error) {
    case ERROR_CRC:
    case ERROR_INVALID_PARAMETER:
    case ERROR_SEM_TIMEOUT:
    case ERROR_INSUFFICIENT_BUFFER:
    case ERROR_PIPE_BUSY:
    case ERROR_IO_PENDING:
    case ERROR_IO_DEVICE:
    case ERROR_NO_SYSTEM_RESOURCES: return true;
    default: return false;
    }
}

// Checks the slot and its handle, logging why a call cannot run.
bool Usable(const char* tag, int slot)
{
    if (!IsDeviceSlot(slot)) {
        WriteDebugLog(tag, "Invalid Index", 0, slot);
        return false;
    }
    if (!IsValidHandle(GetDeviceHandle(slot))) {
        WriteDebugLog(tag, "Invalid Handle", 0, slot);
        return false;
    }
    return true;
}

}  // namespace

// Not-ready errors are retried for every command, up to seven failures with 95 ms after each,
// about 665 ms. Transfer errors are retried only for command code 0x21; any other command returns
// 0 after the first.
int SendToDeviceEx(int slot, const BYTE* packet)
{
    const char* tag = "SendToDeviceEx";
    if (!Usable(tag, slot) || !packet) return 0;
    if (TakeCommandDelay()) {
        const int wait = GetCmdWaitTime();
        TransportSleep(static_cast<DWORD>(wait));
        char line[48];
        std::snprintf(line, sizeof line, "Send Command Delay:%d[ms]", wait);
        WriteDebugLog(tag, line, 0, slot);
    }
    const bool retried = CommandCodeOf(packet) == 0x21;
    int notReady = 0;
    int transfer = 0;
    for (;;) {
        SpaceBeforeWrite();
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(GetDeviceHandle(slot), IOCTL_KAVRO_USB_WRITE, const_cast<BYTE*>(packet), 62,
                                        nullptr, 0, &returned, nullptr);
        // Fetched at once, since later system calls, such as the alive request, may overwrite the
        // thread's last error.
        const DWORD error = ok ? 0 : GetLastError();
        MarkDriverCall();
        if (ok) {
            // Entered only after the driver took the packet, so a failed write adds nothing to the
            // list.
            AddPendingCommand(slot, packet);
            return 1;
        }
        GetDriverErrorName(tag, error, slot);
        if (error == ERROR_NOT_READY) {
            TransportSleep(95);
            if (++notReady >= kAttempts) return 0;
            continue;
        }
        if (!IsTransferError(error)) return 0;
        if (!IsDeviceAlive(slot)) return 0;
        ++transfer;
        if (retried && transfer == kAttempts - 1) RefreshDeviceHandle(slot);
        TransportSleep(5);
        if (!retried || transfer >= kAttempts) return 0;
    }
}

int ReceiveFromDeviceEx(int slot, BYTE* buffer, int size)
{
    const char* tag = "ReceiveFromDeviceEx";
    if (!Usable(tag, slot) || !buffer || size <= 0) return 0;
    int transfer = 0;
    int other = 0;
    int badInRow = 0;
    for (;;) {
        // Runs before every read, also after a rejected reply or a driver error.
        if (CheckReSendPending(tag, slot)) ReSend_BadResponse(tag, slot);
        SpaceBeforeRead();
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(GetDeviceHandle(slot), IOCTL_KAVRO_USB_READ_REPLY, nullptr, 0, buffer,
                                        static_cast<DWORD>(size), &returned, nullptr);
        const DWORD error = ok ? 0 : GetLastError();
        MarkDriverCall();
        if (ok) {
            if (returned == 64) WriteDebugLog(tag, "Response length = 64 Byte!!!", 1, slot);
            // A rejected reply is overwritten by the next read, so after a result of 0 the buffer
            // may still hold one.
            if (ResponseCheck(slot, buffer) == kReplyAccepted) return 1;
            if (++badInRow >= kMaxBadRepliesInRow) return 0;
            continue;
        }
        GetDriverErrorName(tag, error, slot);
        // A timeout ends the read at once, whereas the write treats it as a transfer error.
        if (error == ERROR_SEM_TIMEOUT) return 0;
        if (error == ERROR_CRC || error == ERROR_IO_DEVICE) {
            if (!IsDeviceAlive(slot)) return 0;
            if (++transfer == kAttempts - 1) RefreshDeviceHandle(slot);
            TransportSleep(5);
            if (transfer >= kAttempts) return 0;
        } else {
            // Other errors have their own counter, a longer pause and no alive check: seven of
            // them cost about 700 ms before the read gives up.
            if (++other == kAttempts - 1) RefreshDeviceHandle(slot);
            TransportSleep(100);
            if (other >= kAttempts) return 0;
        }
    }
}

}  // namespace qxs
