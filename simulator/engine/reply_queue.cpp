/*
 * A fixed array is scanned in index order, and a request number of 0 is the sole mark of a free
 * slot.
 */
#include "simulator/engine/reply_queue.h"

#include <cstring>

ReplySlot* ReplyQueue::FreeSlot() {
    for (ReplySlot& slot : slots_) {
        if (slot.requestNumber == 0) {
            return &slot;
        }
    }
    return nullptr;
}

// The lowest due index wins, not the earliest due time. The slot stays used until it is cleared.
ReplySlot* ReplyQueue::FirstDue(uint64_t nowMs, bool& anyUsed) {
    anyUsed = false;
    for (ReplySlot& slot : slots_) {
        if (slot.requestNumber == 0) {
            continue;
        }
        anyUsed = true;
        if (slot.dueMs <= nowMs) {
            return &slot;
        }
    }
    return nullptr;
}

bool ReplyQueue::HoldsUnit(uint8_t unit) const {
    for (const ReplySlot& slot : slots_) {
        if (slot.requestNumber != 0 && slot.packet[11] == unit) {
            return true;
        }
    }
    return false;
}

// Zeroing the slot also resets its request number, which frees it for FreeSlot.
void ReplyQueue::Clear(ReplySlot& slot) { std::memset(&slot, 0, sizeof slot); }

void ReplyQueue::ClearKind(uint8_t kind) {
    for (ReplySlot& slot : slots_) {
        if (slot.requestNumber != 0 && slot.packet[10] == kind) {
            Clear(slot);
        }
    }
}
