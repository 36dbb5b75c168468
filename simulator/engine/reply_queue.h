// The microscope reply queue: 257 slots, each due at a time of the monotonic clock.
#pragma once

#include <cstdint>

#include "simulator/engine/packet_bytes.h"

constexpr int kReplySlots = 257;

struct ReplySlot {
    uint8_t packet[kPacketSize];
    int32_t requestNumber;  // 0 = free
    char dueText[18];       // local time stamp of the due time; empty = due at once
    uint64_t dueMs;         // monotonic; 0 = due at once
    uint8_t requestCommand;
    int32_t ackFlag;
};

class ReplyQueue {
public:
    // The free slot with the lowest index, or null when all are used.
    ReplySlot* FreeSlot();
    // The first used slot due at `nowMs`, in slot order; `anyUsed` tells whether any is used.
    ReplySlot* FirstDue(uint64_t nowMs, bool& anyUsed);
    bool HoldsUnit(uint8_t unit) const;
    static void Clear(ReplySlot& slot);
    // Frees every used slot whose packet byte 10 is `kind`.
    void ClearKind(uint8_t kind);

private:
    ReplySlot slots_[kReplySlots] = {};
};
