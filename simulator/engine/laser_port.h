// The laser units the engine holds, as the engine sees them: the text unit and the QM5R unit
// take their packets before the microscope does and hand back their due replies, and the QM5R
// unit its status page. simulator/lasers/ implements it; whoever builds the engine hands the
// units in (AttachLasers), as it hands in the accessories' rows. Called under the engine's lock.
#pragma once

#include <cstdint>

class LaserPort {
public:
    virtual ~LaserPort() = default;
    // -1 when the packet is not the unit's (nothing is touched then).
    virtual int RouteText(const uint8_t* packet) = 0;
    virtual int RouteQM5R(const uint8_t* packet) = 0;
    // 0 with the unit's first due reply, 1 when none is due; `anyUsed` tells whether replies
    // are queued.
    virtual int ReadDueText(uint8_t* packet, bool& anyUsed) = 0;
    virtual int ReadDueQM5R(uint8_t* packet, bool& anyUsed) = 0;
    // The QM5R unit's next queued status page, or the last one handed out again; 62 bytes.
    virtual void ReadQM5RPage(uint8_t* packet) = 0;
};
