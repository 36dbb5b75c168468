// The layer's rand(): uniform integers 0..32767 from one process-wide, thread-safe generator.
// glibc's own rand() has a far larger range, which would break formulas written for 32767.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace kp {
KP_API int Rand15();
// Restarts the sequence; the same seed gives the same sequence (for tests).
KP_API void SeedRand15(uint32_t seed);
}  // namespace kp
