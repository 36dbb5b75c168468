// The reply delay drawn between a command's shortest and longest response time, plus the 50 ms
// every timed reply takes: the microscope path and the text laser draw it alike.
#pragma once

#include <cstdint>

// `draw`: 0 to 32767, from EngineSeams::Random.
inline int64_t RandomDelayMs(int32_t minMs, int32_t maxMs, int draw) {
    const float part = static_cast<float>(maxMs - minMs) * static_cast<float>(draw) / 32767.0f;
    return static_cast<int64_t>(static_cast<float>(minMs) + part) + 50;
}
