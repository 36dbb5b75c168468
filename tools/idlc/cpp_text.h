// Small helpers for writing C++ text.
#pragma once

#include <cstdint>
#include <string>

namespace kp::idlc {

// A C++ string literal of UTF-8 text.
std::string Quote(const std::string& text);
// A GUID constant expression from braced text.
std::string GuidExpr(const std::string& braced);
// A LONG constant for a 32-bit value given as signed or unsigned.
std::string LongValue(int64_t value);

}  // namespace kp::idlc
