/*
 * Both output calls and Printf end in Emit, which hands UTF-8 text to the installed sink, else to
 * stderr if the environment asked for it, else drops it. The environment variable is read once, at
 * first use.
 */
#include "platform/base/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/text.h"

namespace {

struct DebugState {
    std::mutex lock;
    kp::debug::Sink sink;
    bool toStderr = false;
};

// Immortal: threads may still write while the process exits.
DebugState& State()
{
    static DebugState* state = [] {
        auto* s = new DebugState;
        const char* mode = std::getenv("KAVRO_DEBUG_OUTPUT");
        s->toStderr = mode && std::strcmp(mode, "stderr") == 0;
        return s;
    }();
    return *state;
}

void Emit(const std::string& text)
{
    DebugState& s = State();
    kp::debug::Sink sink;
    {
        // Copy under the lock, call outside it: a sink may then print or call SetSink without
        // deadlock. A replaced sink can still receive a call already under way.
        std::lock_guard<std::mutex> g(s.lock);
        sink = s.sink;
    }
    if (sink) {
        sink(text);
    } else if (s.toStderr) {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

}  // namespace

extern "C" {

void OutputDebugStringA(const char* text)
{
    if (text) Emit(text);
}

void OutputDebugStringW(const WCHAR* text)
{
    if (text) Emit(kp::text::ToUtf8(text));
}

}

namespace kp::debug {

Sink SetSink(Sink sink)
{
    DebugState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    Sink old = std::move(s.sink);
    s.sink = std::move(sink);
    return old;
}

void Printf(const char* format, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    // Output beyond 1023 bytes is cut off, still terminated.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    Emit(buf);
}

}  // namespace kp::debug
