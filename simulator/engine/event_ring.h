// The ring of status pages waiting for GetEventData: one writer, one reader.
#pragma once

#include <cstdint>

#include "simulator/engine/packet_bytes.h"

constexpr int kEventRingSize = 100;

// The bits of the microscope page that say "changed since the build before". They live for one
// build only, so a page that is passed over hands them on to the page delivered after it.
struct ChangeMark {
    int byte;
    uint8_t bits;
};
constexpr ChangeMark kChangeMarks[] = {{18, 0x02}, {58, 0xFF}, {59, 0xFF}, {60, 0xFF}};

// ORs the change marks of `from` into `into`.
void CarryChangeMarks(const uint8_t* from, uint8_t* into);
// Clears the change marks of `page`.
void ClearChangeMarks(uint8_t* page);

class EventRing {
public:
    // Oldest first. False when the entry to write still holds an unread page (the page is not
    // taken).
    bool Push(const uint8_t* page);
    // False when no unread page waits.
    bool Pop(uint8_t* page);

    // Newest first, for pages whose reader takes the latest (the microscope's). On a full ring
    // the oldest page gives way, its change marks kept for the next delivery.
    void PushKeepingNewest(const uint8_t* page);
    // The newest waiting page, with the change marks of every older one it passes over; empties
    // the ring. False when no page waits (`page` untouched).
    bool TakeLatest(uint8_t* page);

private:
    struct Entry {
        uint8_t page[kPacketSize];
        uint8_t full;
    };
    Entry entries_[kEventRingSize] = {};
    uint8_t carried_[kPacketSize] = {};  // change marks of pages that gave way
    int32_t write_ = 0;
    int32_t read_ = 0;
};
