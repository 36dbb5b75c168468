// Frames on a connection between two processes, all integers little-endian:
//   u32 length | u8 type | u8 flags | u16 reserved | u64 sequence | payload
// `length` counts everything after itself (12 header bytes plus the payload).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/types.h"

namespace kp::rpc {

enum class FrameType : uint8_t {
    Hello = 1,    // first frame each way: pid, start time, protocol version
    Activate = 2,
    Call = 3,
    RemQI = 4,
    Release = 5,  // one-way
    WinMsg = 6,
    Reply = 7,    // answers this side's request with the same sequence
    AddRef = 8,   // one-way: a reference on the receiver's object, for the next frame that names it
};

constexpr size_t kFrameHeaderSize = 16;
constexpr uint32_t kMaxFrameLength = 16u << 20;
constexpr size_t kMaxPayload = kMaxFrameLength - (kFrameHeaderSize - 4);
constexpr uint32_t kProtocolVersion = 1;
constexpr size_t kHelloSize = 16;  // u32 pid | u64 start time | u32 version

struct Frame {
    FrameType type = FrameType::Hello;
    uint64_t sequence = 0;
    std::vector<uint8_t> payload;
};

struct FrameHeader {
    uint32_t length = 0;
    FrameType type = FrameType::Hello;
    uint64_t sequence = 0;
    size_t PayloadSize() const { return length - (kFrameHeaderSize - 4); }
};

struct Hello {
    uint32_t pid = 0;
    uint64_t startTime = 0;
    uint32_t version = 0;
};

KP_API bool IsFrameType(uint8_t type);
// The 16 header bytes for a payload of `payloadSize` (at most kMaxPayload).
KP_API void EncodeHeader(FrameType type, uint64_t sequence, size_t payloadSize, uint8_t out[kFrameHeaderSize]);
// Reads and checks a header: false for a length outside 12..16 MiB, an unknown type or
// non-zero flags or reserved bits.
KP_API bool DecodeHeader(const uint8_t in[kFrameHeaderSize], FrameHeader& header);

KP_API std::vector<uint8_t> EncodeHello(const Hello& hello);
// False unless the payload has exactly the HELLO size.
KP_API bool DecodeHello(std::span<const uint8_t> payload, Hello& hello);

}  // namespace kp::rpc
