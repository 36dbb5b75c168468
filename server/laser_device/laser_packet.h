// The laser unit's 64-byte packet: the frame, a text command turned into a packet and a reply
// turned back into text. Multi-byte numbers are big-endian; the laser packet has no checksum.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

inline constexpr int kLaserPacketSize = 64;
inline constexpr int kLaserPayloadOffset = 14;
inline constexpr int kLaserPayloadSize = 48;

// Reply kinds in bits 7-6 of byte 10.
inline constexpr int kLaserReplyDone = 1;
inline constexpr int kLaserReplyError = 3;

// Clears the packet and writes bytes 0-7 with the sequence number.
void BuildLaserPacketHeader(BYTE* packet, WORD sequence);
// Fills group, code and payload; false for an empty text (the packet keeps its header).
bool EncodeLaserCommand(BYTE* packet, const std::string& command);
// The text of a reply by its group, code and payload.
std::string DecodeLaserReply(const BYTE* reply);
// Group (bits 5-0 of byte 10) times 256 plus the code.
WORD LaserCommandNumber(const BYTE* packet);

}  // namespace qxs
