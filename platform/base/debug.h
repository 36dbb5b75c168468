// Debug output: a process-wide sink. It discards by default, writes to stderr when
// KAVRO_DEBUG_OUTPUT=stderr, and tests install a capture sink.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"

extern "C" {
KP_API void OutputDebugStringA(const char* text);
KP_API void OutputDebugStringW(const WCHAR* text);
}

namespace kp::debug {
using Sink = std::function<void(const std::string& utf8)>;
// Installs a sink (empty = back to the default) and returns the previous one.
KP_API Sink SetSink(Sink sink);
// printf-style helper for the layer's own diagnostics.
KP_API void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace kp::debug
