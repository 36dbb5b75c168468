/*
 * Stores pages in a fixed ring where each entry's full flag, not a comparison of the two indexes,
 * tells whether a page is unread. Change marks of pages pushed out gather in carried_ until
 * TakeLatest merges them into the page it delivers.
 */
#include "simulator/engine/event_ring.h"

#include <cstring>

void CarryChangeMarks(const uint8_t* from, uint8_t* into) {
    for (const ChangeMark& m : kChangeMarks) {
        into[m.byte] = static_cast<uint8_t>(into[m.byte] | (from[m.byte] & m.bits));
    }
}

void ClearChangeMarks(uint8_t* page) {
    for (const ChangeMark& m : kChangeMarks) {
        page[m.byte] = static_cast<uint8_t>(page[m.byte] & ~m.bits);
    }
}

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

void EventRing::PushKeepingNewest(const uint8_t* page) {
    if (write_ >= kEventRingSize) {
        write_ = 0;
    }
    Entry& entry = entries_[write_];
    if (entry.full != 0) {  // full: this is the oldest page
        CarryChangeMarks(entry.page, carried_);
        entry.full = 0;
        // The next entry now holds the oldest page. After entry 99 this gives 100, which Pop wraps
        // to 0.
        read_ = write_ + 1;
    }
    Push(page);
}

bool EventRing::TakeLatest(uint8_t* page) {
    uint8_t marks[kPacketSize];
    // Works on a copy, so an empty ring leaves carried_ intact for a later delivery.
    std::memcpy(marks, carried_, sizeof marks);
    bool any = false;
    // Each Pop overwrites the page, so the last one taken is the newest.
    while (Pop(page)) {
        CarryChangeMarks(page, marks);
        any = true;
    }
    if (!any) {
        return false;
    }
    CarryChangeMarks(marks, page);
    std::memset(carried_, 0, sizeof carried_);
    return true;
}
