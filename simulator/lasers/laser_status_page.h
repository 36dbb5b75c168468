// The QM5R unit's 62-byte status page, the ring of changed pages waiting for GetEventData and
// the copies the change test and the reader keep. Guarded by the engine's lock.
#pragma once

#include <cstdint>

#include "simulator/data/laser_blocks.h"
#include "simulator/engine/event_ring.h"
#include "simulator/engine/packet_bytes.h"

constexpr int kLaserPageSize = 62;

class LaserStatusPage {
public:
    static void Compose(const QM5RLaserSettings& q, uint8_t* page);
    // Rebuilds the live page.
    void Build(const QM5RLaserSettings& q);
    // True while the live page differs from the last queued one (Generate has work).
    bool Pending() const;
    // Queues the live page when it differs from the last queued one; true when it did differ
    // (the event is signalled then, also when a full ring could not take the page).
    bool Generate();
    // The newest queued page, the older ones passed over, or the last one handed out again;
    // 62 bytes.
    void Read(uint8_t* out);
    // Empties the ring and forgets both copies, so the current page is queued again.
    void Reset();

private:
    uint8_t live_[kPacketSize] = {};
    uint8_t lastQueued_[kPacketSize] = {};
    uint8_t lastGiven_[kPacketSize] = {};
    EventRing ring_;
};
