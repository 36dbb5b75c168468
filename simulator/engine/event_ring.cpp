#include "simulator/engine/event_ring.h"

#include <cstring>

bool EventRing::Push(const uint8_t* page) {
    if (write_ >= kEventRingSize) {
        write_ = 0;
    }
    Entry& entry = entries_[write_];
    if (entry.full != 0) {
        return false;
    }
    std::memcpy(entry.page, page, kPacketSize);
    entry.full = 1;
    ++write_;
    return true;
}

bool EventRing::Pop(uint8_t* page) {
    if (read_ >= kEventRingSize) {
        read_ = 0;
    }
    Entry& entry = entries_[read_];
    if (entry.full == 0) {
        return false;
    }
    std::memcpy(page, entry.page, kPacketSize);
    entry.full = 0;
    ++read_;
    return true;
}
