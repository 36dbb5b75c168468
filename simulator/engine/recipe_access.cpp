// The engine's side of the recipes: queueing notifications and noting the motions of steps.
#include <cstring>

#include "simulator/engine/command_process.h"

bool CCommandProcess::QueueNotification(const uint8_t* packet) {
    ReplySlot* slot = replies_.FreeSlot();
    if (slot == nullptr) {
        return false;
    }
    // The counter wraps from 0x7FFFFFFE to 1 and skips 0, because a slot with request number 0
    // counts as free.
    requestCounter_ = requestCounter_ >= 0x7FFFFFFE ? 1 : requestCounter_ + 1;
    std::memcpy(slot->packet, packet, kPacketSize);
    slot->dueText[0] = '\0';
    // FirstDue compares dueMs with the clock, so 0 is due at once.
    slot->dueMs = 0;
    slot->requestCommand = 0x26;
    slot->ackFlag = 0;
    slot->requestNumber = requestCounter_;
    return true;
}

// 0x66 is command 0x26 with the final mark 0x40, as PutReplyHeader writes it to byte 10.
void CCommandProcess::DropNotifications() { replies_.ClearKind(0x66); }

int CCommandProcess::NoteRecipeMotion(uint8_t command, uint8_t unit) {
    if (command != 0x21 && command != 0x22 && command != 0x24) {
        return 1;
    }
    // Command 0x24 is recorded as 0x21 for an axis; for a turret it records nothing, yet still
    // returns 0.
    const uint8_t recorded = command == 0x24 ? 0x21 : command;
    const uint64_t now = seams_.MonotonicMs();
    const int64_t step = responseOverride_ > 0 ? responseOverride_ : 0;
    const int axis = unit == 0xAB ? kAxisZ : unit == 0xAD ? kAxisX : unit == 0xAE ? kAxisY : -1;
    if (axis >= 0) {
        AxisMotion& m = axes_[axis];
        m.unit = unit;
        m.command = recorded;
        // A step while the axis still moves ends `step` ms from now.
        if (m.started) {
            // Started at 1000, now 1300, step 200: the duration becomes 500 and the end 1500.
            m.durationMs = static_cast<int64_t>(now - m.startMs) + step;
        } else {
            m.durationMs = step;
            m.startMs = now;
            m.started = true;
        }
        return 0;
    }
    const bool turret = unit == 0xA0 || (unit >= 0xA2 && unit <= 0xA7) || unit == 0xA9;
    if (command != 0x24 && turret) {
        UnitMotion& m = units_[unit];
        m.unit = unit;
        m.command = recorded;
        if (m.started) {
            // Turret steps add up instead: two steps of 200 last 400 from the first start.
            m.durationMs += step;
        } else {
            m.durationMs = step;
            m.startMs = now;
            m.started = true;
        }
    }
    return 0;
}
