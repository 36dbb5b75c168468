// The ring of status pages waiting for GetEventData: one writer, one reader.
#pragma once

#include <cstdint>

#include "simulator/engine/packet_bytes.h"

constexpr int kEventRingSize = 100;

class EventRing {
public:
    // False when the entry to write still holds an unread page (the page is not taken).
    bool Push(const uint8_t* page);
    // False when no unread page waits.
    bool Pop(uint8_t* page);

private:
    struct Entry {
        uint8_t page[kPacketSize];
        uint8_t full;
    };
    Entry entries_[kEventRingSize] = {};
    int32_t write_ = 0;
    int32_t read_ = 0;
};
