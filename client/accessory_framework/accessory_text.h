// Reading what the server answers and sends: comma-separated replies, the tick field of a
// status text, and the error codes that only mean "this unit is not there".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace kavroqx {

// The first `count` comma-separated fields, each read like strtol (leading blanks and a sign,
// digits up to the first other character, 0 when there are none). A reply with fewer fields
// repeats its last one; an empty reply gives zeros.
std::vector<LONG> ReadReplyFields(std::string_view reply, size_t count);

// The last `n` characters of `text` (all of it when shorter).
std::string_view Right(std::string_view text, size_t n);

// A failed query that means the unit is absent: every bit of 0xE00004BC, or of 0xE00004BE, is
// set. Holds for the internal (0xE000), published (0xE010) and server (0xE011) forms alike.
bool IsNotMountedError(HRESULT hr);

// The tick field of a status text: the token before the last one, read with its sign and taken
// modulo 2^32 (the server prints ticks past 2^31 as negative numbers). 0 when there is none.
int32_t StatusTextTick(std::string_view text);

// Whether a status text stamped `textTick` is older than the pending command of `commandTick`.
// No pending command (0) drops nothing; ticks compare by their difference, so the comparison
// holds across the 2^31 and 2^32 wraps of the tick count.
bool IsStaleStatusText(DWORD commandTick, int32_t textTick);

}  // namespace kavroqx
