// Numbers stored high byte first, as the device's packets and pages hold them.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace kp::text {

inline uint16_t ReadBigEndian16(const BYTE* p) { return uint16_t(unsigned(p[0]) << 8 | p[1]); }

inline uint32_t ReadBigEndian32(const BYTE* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline int32_t ReadSignedBigEndian32(const BYTE* p) { return int32_t(ReadBigEndian32(p)); }

// `v`'s low 16 or 32 bits, high byte first.
inline void WriteBigEndian16(BYTE* p, uint32_t v)
{
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}

inline void WriteBigEndian32(BYTE* p, uint32_t v)
{
    p[0] = BYTE(v >> 24);
    p[1] = BYTE(v >> 16);
    p[2] = BYTE(v >> 8);
    p[3] = BYTE(v);
}

// The first `size` bytes (at most 4) as one number; 0 for a size of 0 or less.
inline uint32_t ReadBigEndian(const BYTE* p, int size)
{
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace kp::text
