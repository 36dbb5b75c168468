/*
 * Watches the status page after a move's final reply and posts a status check once the move is
 * seen to have ended. NeedsAfterMoveCheck picks the commands, and RunAfterMoveCheck polls for
 * device codes AF and B0 but takes a single good look for the others.
 */
#include "server/reply_side_paths/after_move_check.h"

#include <cstring>

#include "platform/base/clock.h"
#include "server/device/device_calls.h"
#include "server/device/status_check_page.h"
#include "server/device/status_checks.h"
#include "platform/text/big_endian.h"

namespace qxs {

namespace {

// `nibble` is the upper half of page byte 21. After value 1, 3 to 7 count as done; after value 2,
// it is 1, 2, 3 or 7.
bool FocusHoldDone(int value, int nibble)
{
    if (value == 1) return nibble >= 3 && nibble <= 7;
    return nibble == 1 || nibble == 2 || nibble == 3 || nibble == 7;
}

}  // namespace

bool NeedsAfterMoveCheck(const Packet& command)
{
    const BYTE code = command[kCommandOffset];
    if (code < 0x20 || code > 0x23) return false;
    switch (command[kDeviceCodeOffset]) {
    case 0xA8:
    case 0xAB:
    case 0xAD:
    case 0xAE:
    case 0xAF:
    case 0xB0: return true;
    default: return false;
    }
}

void RunAfterMoveCheck(StatusCheckPage& checkpage, StatusChecks& checks, PortOpening& port, DeviceWaits& waits,
                       const DeviceSlot& slot, const Packet& command, DWORD readStart)
{
    const BYTE device = command[kDeviceCodeOffset];
    const int value = kp::text::ReadSignedBigEndian32(&command[kPayloadOffset]);
    if (device == 0xB0 && value != 1 && value != 2) return;
    // The pointer is taken once, so every refresh must fill this same buffer.
    const BYTE* page = checkpage.CheckPage();
    for (int pass = 1; pass <= kAfterMovePasses; ++pass) {
        bool busy;
        // A failed refresh counts as busy and is tried again until the time runs out.
        if (!checkpage.RefreshCheckPage()) {
            busy = true;
        } else if (device == 0xAF) {
            busy = (page[17] & 0x80) != 0;
        } else if (device == 0xB0) {
            busy = !FocusHoldDone(value, page[21] >> 4);
        } else {
            // One set top bit among the four bytes means something still moves. Either way the
            // look ends here, and no check is posted while moving.
            if ((page[18] | page[19] | page[20] | page[13]) & 0x80) {
                LogDevice(slot, "ReadDeviceData", "Check Moving.[Z:%x, X:%x, Y=%x, Marcometer=%x]", page[18], page[19], page[20],
                          page[13]);
                PauseUntilClose(port, waits, 50);
            } else {
                checks.PostStatusCheck();
            }
            return;
        }
        if (!busy) {
            checks.PostStatusCheck();
            return;
        }
        if (!PauseUntilClose(port, waits, 10)) return;
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        // Time spent reading the reply counts towards the limit.
        const DWORD elapsed = GetTickCount() - readStart;
        if (elapsed >= kAfterMoveBusyMs) {
            LogDevice(slot, "ReadDeviceData", "Timeouts[%d ms, %d ms , %d]", int(elapsed), int(kAfterMoveBusyMs), pass);
            return;
        }
    }
}

}  // namespace qxs
