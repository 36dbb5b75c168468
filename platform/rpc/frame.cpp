/*
 * Converts frame headers and HELLO payloads to and from little-endian bytes through Put and Get,
 * which shift byte by byte and so do not depend on the host's byte order. Neither checks bounds,
 * so callers must size the buffers.
 */
#include "platform/rpc/frame.h"

namespace kp::rpc {

namespace {

void Put(uint8_t* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
}

uint64_t Get(const uint8_t* in, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(in[i]) << (8 * i);
    return v;
}

}  // namespace

// Relies on the type values being contiguous: one added after AddRef is rejected until this upper
// bound moves.
bool IsFrameType(uint8_t type) { return type >= uint8_t(FrameType::Hello) && type <= uint8_t(FrameType::AddRef); }

void EncodeHeader(FrameType type, uint64_t sequence, size_t payloadSize, uint8_t out[kFrameHeaderSize])
{
    // A 16-byte payload gives 16 + 16 - 4 = 28.
    Put(out, uint32_t(payloadSize + kFrameHeaderSize - 4), 4);
    out[4] = uint8_t(type);
    out[5] = 0;
    Put(out + 6, 0, 2);
    Put(out + 8, sequence, 8);
}

bool DecodeHeader(const uint8_t in[kFrameHeaderSize], FrameHeader& header)
{
    uint32_t length = uint32_t(Get(in, 4));
    // The lower bound keeps PayloadSize() from wrapping below zero.
    if (length < kFrameHeaderSize - 4 || length > kMaxFrameLength) return false;
    if (!IsFrameType(in[4]) || in[5] != 0 || Get(in + 6, 2) != 0) return false;
    header.length = length;
    header.type = FrameType(in[4]);
    header.sequence = Get(in + 8, 8);
    return true;
}

std::vector<uint8_t> EncodeHello(const Hello& hello)
{
    std::vector<uint8_t> out(kHelloSize);
    Put(out.data(), hello.pid, 4);
    Put(out.data() + 4, hello.startTime, 8);
    Put(out.data() + 12, hello.version, 4);
    return out;
}

bool DecodeHello(std::span<const uint8_t> payload, Hello& hello)
{
    // Must come first: the reads below reach byte 15 unconditionally.
    if (payload.size() != kHelloSize) return false;
    hello.pid = uint32_t(Get(payload.data(), 4));
    hello.startTime = Get(payload.data() + 4, 8);
    hello.version = uint32_t(Get(payload.data() + 12, 4));
    return true;
}

}  // namespace kp::rpc
