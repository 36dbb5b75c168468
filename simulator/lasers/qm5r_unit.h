// The simulated QM5R laser unit: 62-byte packets addressed to 0x3031, checked, refused,
// disturbed by simulated errors, answered by its handlers through a reply queue of its own.
// Every call runs under the engine's lock.
#pragma once

#include <cstdint>
#include <span>

#include "simulator/data/laser_blocks.h"
#include "simulator/engine/reply_queue.h"

class CCommandProcess;
class LaserStatusPage;
class QM5RUnit;

constexpr uint16_t kQM5RAddress = 0x3031;

struct QM5RRequest {
    uint8_t command;  // the whole byte
    uint8_t device;
    const uint8_t* payload;  // 48 bytes
};

// reply: zeroed payload; length: 2 at entry. 0 done, 1 refused (error code in reply).
using QM5RHandler = int (*)(QM5RUnit& unit, const QM5RRequest& request, uint8_t* reply, uint16_t& length);

struct QM5RRow {
    uint16_t key;  // (command byte << 8) | device code
    QM5RHandler handler;
};

// The 105 rows, in table order.
std::span<const QM5RRow> QM5RDispatchRows();

class QM5RUnit {
public:
    QM5RUnit(CCommandProcess& engine, LaserStatusPage& page);

    // -1 when the packet is not addressed to the unit (nothing is touched then); otherwise 0
    // or 1 after a reply was queued (none for the event-ring reset).
    int Route(const uint8_t* packet);
    // 0 with the first due reply (62 bytes; bytes 62-63 untouched), 1 when none is due;
    // `anyUsed` tells whether replies are queued.
    int ReadDue(uint8_t* packet, bool& anyUsed);

    // For the handlers.
    QM5RLaserSettings& Settings();
    int32_t LightPathPosition();
    // The error code of `index`, big-endian, in reply bytes 0-1; result 1.
    int Fail(int index, uint8_t* reply);
    void Refresh(int key);
    int Random();
    // Moves the value a 0x21 or 0x22 command just set, after a simulated error.
    void ApplyErrorValue(uint8_t device, int32_t value);

private:
    bool IsInstalled(uint8_t device);
    bool IsRefused(uint8_t command, uint8_t device);
    // -1 nothing decided; 0 or 1 as the dispatch.
    int SimulateError();
    int Dispatch();
    void Queue(int kind, const uint8_t* payload, uint16_t length);
    void QueueError(int index);

    CCommandProcess& engine_;
    LaserStatusPage& page_;
    uint8_t request_[64] = {};
    uint64_t arrivalMs_ = 0;
    ReplyQueue replies_;
};
