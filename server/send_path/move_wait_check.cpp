/*
 * Ends the per-axis waits that the move-time code arms for overlapped stage moves. A wait ends
 * when the move's own reply is read, or when its time has run out and a position query shows the
 * axis idle. Both ways clear only `active`, so the axis's other fields stay for the next move.
 */
#include "server/send_path/move_wait_check.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/base/clock.h"
#include "server/send_path/send_path_device.h"
#include "server/device/device_calls.h"
#include "server/send_path/send_path_state.h"

namespace qxs {

void ClearAnsweredMoveWait(SendPathState& path, const Packet& reply)
{
    static const BYTE deviceCodes[2] = {0xAD, 0xAE};
    for (int axis = 0; axis < 2; ++axis) {
        AxisMoveWait& wait = path.moveWaits[axis];
        // Only the low 15 bits of the sequence count, so 0x8005 matches 0x0005.
        if (wait.active && ReplyCommandCode(reply) == 0x21 && reply[kDeviceCodeOffset] == deviceCodes[axis] &&
            (ReadWord(reply, kSequenceOffset) & 0x7FFF) == (wait.sequence & 0x7FFF))
            wait.active = 0;
    }
}

int CheckMoveWaits(const SendPathDevice& dev, SendPathState& path)
{
    static const char* const queries[2] = {"29AD", "29AE"};
    static const int codes[2] = {0x21AD, 0x21AE};
    int dropped = 0;
    for (int axis = 0; axis < 2; ++axis) {
        AxisMoveWait& wait = path.moveWaits[axis];
        // The DWORD difference survives the tick's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (!wait.active || DWORD(path.tick() - wait.startTick) <= wait.timeoutMs) continue;
        char initial[32];
        std::snprintf(initial, sizeof initial, "%d,1,1,1", wait.defaultPosition);
        std::string reply;
        // A failed query keeps the wait active, so the next call asks again.
        if (ReadText(dev.requests, queries[axis], initial, reply) != 0) continue;
        const auto fields = CommaClosedNumbers(reply, 64);
        if (fields.size() < 3 || fields[1] != 0) continue;
        ++dropped;
        wait.active = 0;
        // The queue as it stands once the device has taken this axis's reply off it.
        LogDevice(dev.slot, "ReadDeviceData", "ERROR:WaitForDevice Check Timeout! Cmd:%04X, Queue:%d", unsigned(codes[axis]),
                  std::max(0, dev.queue.QueueCount() - dropped));
    }
    return dropped;
}

}  // namespace qxs
