// The microscope log. Callers on any thread format a line and hand it to the log thread, which
// appends the lines to the current file in batches; no caller waits for the disk.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

// One event line when `level` passes the log level. `slot` is the slot or device number.
void WriteDebugLog(const char* tag, const char* text, int level, int slot);
// The text is the hex form of `count` bytes.
void WriteDebugLogHex(const char* tag, const BYTE* bytes, int level, int count, int slot);
// The tag becomes "<tag>:[<command>] <OK>" (type 0, 1), "<NG>" (3) or "<-->" (10), else "".
void WriteDebugLogPacket(const char* tag, const BYTE* bytes, int level, int count, int packetType, WORD command,
                         int slot);

// Gathers the microscope lines its thread writes while it lives and posts them together, so
// that a command's lines cost one post and stay next to each other in the file. Scopes nest;
// the outermost one posts. A long command hands over what it gathered every 100 ms or 16 KiB.
class DebugLogCommandScope {
public:
    DebugLogCommandScope();
    ~DebugLogCommandScope();
    DebugLogCommandScope(const DebugLogCommandScope&) = delete;
    DebugLogCommandScope& operator=(const DebugLogCommandScope&) = delete;
};

// Posts a finished line (or lines joined by "\n") to the log thread as a thread message, starting the thread when it has
// not been started. Once the thread has closed, the line is appended directly, after the lines
// still queued.
void PostDebugLogLine(const std::string& line);

// Shutdown, in the server's order: start at run; once g_bClose is 1, post WM_QUIT to the thread,
// which writes what is still queued, and wait for it at most `waitMs`; then the process-end line.
void StartDebugLogThread();
void EndDebugLogThread(DWORD waitMs);
// The tick count the log thread reads for its memory line, GetTickCount unless a test stands
// in for it (set it before the thread starts).
void SetDebugLogTicks(DWORD (*ticks)());
void AppendProcessEndLine();

// When the log thread's memory line is due: at its first look, whatever the tick count reads
// (a machine booted minutes ago, or one just past the count's wrap), then whenever more than
// the interval has passed since the last line. The difference is taken in 32 bits, so it stays
// right across the wrap.
class MemoryLineTimer {
public:
    static constexpr DWORD kIntervalMs = 600000;

    bool Due(DWORD now) const { return !written_ || DWORD(now - last_) > kIntervalMs; }
    void Written(DWORD now)
    {
        written_ = true;
        last_ = now;
    }

private:
    bool written_ = false;
    DWORD last_ = 0;
};

}  // namespace qxs
