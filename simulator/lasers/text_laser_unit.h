// The simulated three-shutter laser unit that speaks CR-terminated text lines. Every call
// runs under the engine's lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "simulator/data/laser_blocks.h"
#include "simulator/engine/reply_queue.h"

class CCommandProcess;

class TextLaserUnit {
public:
    explicit TextLaserUnit(CCommandProcess& engine);

    // True when the 64 bytes hold a text line: bytes 62 and 63 zero, the last non-zero byte CR.
    static bool IsTextLine(const uint8_t* packet);
    // -1 when the packet is no text line; 1 once its one reply is queued.
    int Route(const uint8_t* packet);
    // 0 with the first due reply (64 bytes), 1 when none is due; `anyUsed` tells whether
    // replies are queued.
    int ReadDue(uint8_t* packet, bool& anyUsed);

private:
    // 0 done, 1 refused; the reply text without CR LF.
    int Run(std::string_view command, std::string_view args, char* reply, int& length);
    void QueueError(std::string_view line, int digit);
    // `command` empty for replies without a line (refusals).
    void Queue(std::string_view command, const char* text, int length);
    const TextCommandInfo* FindRow(std::string_view command, bool wholeName) const;

    CCommandProcess& engine_;
    ReplyQueue replies_;
};
