#include "server/log/debug_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/base/process.h"
#include "platform/fs/file_info.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/path.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/module/version_marker.h"
#include "platform/user/messages.h"
#include "server/log/close_flag.h"
#include "server/log/debug_log_files.h"
#include "server/log/log_level_filter.h"
#include "server/log/log_line_format.h"
#include "server/log/log_settings.h"

namespace qxs {
namespace {

// A line for the log thread: wParam 1, the line as a BSTR in lParam that the thread frees.
constexpr UINT kLogLineMessage = WM_USER + 111;
constexpr WPARAM kLogLineParam = 1;

// Lines per file opening: large enough for a fast drain at shutdown, small enough that a file
// overshoots its size limit by little.
constexpr size_t kBatchLines = 4096;
constexpr DWORD kMemoryLineInterval = 600000;

struct MicroscopeLog {
    std::mutex startLock;
    std::atomic<bool> started{false};
    std::atomic<DWORD> threadId{0};
    HANDLE thread = nullptr;
    // Posts under way. Once `closed` is set the thread waits for them to finish before its
    // last drain, so no line is left in its queue when it ends.
    std::atomic<int> posting{0};
    std::atomic<bool> closed{false};
    // Held by the thread from closing to the end of its last drain: a caller that finds the
    // thread closed appends its line only after the queued ones, keeping each caller's order.
    std::mutex drainLock;
    // The file and its rotation state: the log thread's batches, lines posted after it ended
    // and the process-end line.
    std::mutex fileLock;
    DebugLogFiles files;
};

MicroscopeLog& TheLog()
{
    static MicroscopeLog* log = new MicroscopeLog;
    return *log;
}

// Appends the lines, moving to a new file whenever the current one reaches the size limit.
// The caller holds the file lock.
void WriteLines(MicroscopeLog& log, const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    log.files.OpenDebugFile(false);
    const std::string& path = log.files.Path();
    if (path.empty())
        return;
    FILE* f = std::fopen(path.c_str(), "ae");
    if (f == nullptr)
        return;
    uint64_t size = kp::fs::FileSize(path.c_str()).value_or(0);
    bool canRotate = true;
    for (const std::string& line : lines) {
        if (canRotate && size >= LogFileSizeLimitBytes()) {
            std::fclose(f);
            std::string before = path;
            log.files.OpenDebugFile(false);
            canRotate = log.files.Path() != before;
            f = std::fopen(path.c_str(), "ae");
            if (f == nullptr)
                return;
            size = kp::fs::FileSize(path.c_str()).value_or(0);
        }
        std::fwrite(line.data(), 1, line.size(), f);
        std::fputc('\n', f);
        size += line.size() + 1;
    }
    std::fflush(f);
    std::fclose(f);
    log.files.OpenDebugFile(false);
}

void WriteLinesLocked(MicroscopeLog& log, const std::vector<std::string>& lines)
{
    std::lock_guard<std::mutex> hold(log.fileLock);
    WriteLines(log, lines);
}

// Takes ownership of the strings.
void WriteBatch(MicroscopeLog& log, std::vector<BSTR>& batch)
{
    std::vector<std::string> lines;
    lines.reserve(batch.size());
    bool levelZero = LogLevel() == 0;
    for (BSTR b : batch) {
        std::string line = kp::bstr::ToUtf8(b);
        SysFreeString(b);
        if (!(levelZero && IsPollingLine(line)))
            lines.push_back(std::move(line));
    }
    batch.clear();
    WriteLinesLocked(log, lines);
}

std::string VersionLine()
{
    std::string version;
    if (!kp::ver::Read(kp::path::Join(kp::fs::InstallBinDir(), "KavroQxS"), version))
        version.clear();
    return FormatVersionLine(kp::UnixTimeMillis(), version);
}

SYSTEMTIME Now()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t;
}

// Moves up to `max` waiting lines to `batch`. A WM_QUIT (it passes every filter) sets `quit`.
size_t TakeLines(std::vector<BSTR>& batch, size_t max, bool& quit)
{
    size_t n = 0;
    MSG msg;
    while (n < max && PeekMessageW(&msg, nullptr, kLogLineMessage, kLogLineMessage, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        batch.push_back(reinterpret_cast<BSTR>(msg.lParam));
        ++n;
    }
    return n;
}

DWORD LogThreadFunc(void*)
{
    MicroscopeLog& log = TheLog();
    MSG probe;
    PeekMessageW(&probe, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue from here on
    {
        std::lock_guard<std::mutex> hold(log.fileLock);
        log.files.ClearPath();
        log.files.OpenDebugFile(true);
    }
    OutputDebugStringA("LogThreadFunc Start\n");
    WriteLinesLocked(log, {VersionLine()});

    DWORD lastMemoryTick = 0;
    bool quit = false;
    std::vector<BSTR> batch;
    while (!Closing() && !quit) {
        Sleep(50);
        if (Closing())
            break;
        if (LogLevel() == 0 && GetTickCount() - lastMemoryTick > kMemoryLineInterval) {
            lastMemoryTick = GetTickCount();
            WriteLinesLocked(log, {FormatMemoryLine(Now(), kp::WorkingSetBytes())});
        }
        while (!Closing() && !quit && TakeLines(batch, kBatchLines, quit) > 0)
            WriteBatch(log, batch);
    }
    // From here on callers append their lines themselves, after the ones still queued; every
    // post already under way lands in the queue before the last drain.
    std::lock_guard<std::mutex> draining(log.drainLock);
    log.closed.store(true);
    while (log.posting.load() != 0)
        std::this_thread::yield();
    while (TakeLines(batch, kBatchLines, quit) > 0)
        WriteBatch(log, batch);
    WriteLinesLocked(log, {FormatCloseSeenLine(Now())});
    return 0;
}

// False when the thread has closed or the post failed; the line stays with the caller.
bool PostToThread(MicroscopeLog& log, const std::string& line)
{
    log.posting.fetch_add(1);
    bool posted = false;
    if (!log.closed.load()) {
        BSTR text = kp::bstr::FromUtf8(line);
        LPARAM param = reinterpret_cast<LPARAM>(text);
        posted = text != nullptr && PostThreadMessageW(log.threadId.load(), kLogLineMessage, kLogLineParam, param);
        if (!posted)
            SysFreeString(text);
    }
    log.posting.fetch_sub(1);
    return posted;
}

}  // namespace

void StartDebugLogThread()
{
    MicroscopeLog& log = TheLog();
    std::lock_guard<std::mutex> hold(log.startLock);
    if (log.started.load(std::memory_order_relaxed) || Closing())
        return;
    DWORD id = 0;
    log.thread = CreateThread(nullptr, 0, LogThreadFunc, nullptr, 0, &id);
    if (log.thread != nullptr) {
        log.threadId.store(id);
        log.started.store(true, std::memory_order_release);
    }
}

void PostDebugLogLine(const std::string& line)
{
    MicroscopeLog& log = TheLog();
    if (!log.started.load(std::memory_order_acquire))
        StartDebugLogThread();
    if (log.started.load(std::memory_order_acquire) && PostToThread(log, line))
        return;
    if (LogLevel() == 0 && IsPollingLine(line))
        return;
    std::lock_guard<std::mutex> afterDrain(log.drainLock);
    WriteLinesLocked(log, {line});
}

void WriteDebugLog(const char* tag, const char* text, int level, int slot)
{
    if (!MicroscopeLogKeeps(LogLevel(), level))
        return;
    PostDebugLogLine(FormatEventLine("Qx", Now(), slot, tag ? tag : "", text ? text : "", level));
}

void WriteDebugLogHex(const char* tag, const BYTE* bytes, int level, int count, int slot)
{
    if (!MicroscopeLogKeeps(LogLevel(), level))
        return;
    WriteDebugLog(tag, HexText(bytes, count).c_str(), level, slot);
}

void WriteDebugLogPacket(const char* tag, const BYTE* bytes, int level, int count, int packetType, WORD command,
                         int slot)
{
    WriteDebugLogHex(PacketTag(tag ? tag : "", packetType, command).c_str(), bytes, level, count, slot);
}

void EndDebugLogThread(DWORD waitMs)
{
    MicroscopeLog& log = TheLog();
    HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> hold(log.startLock);
        thread = log.thread;
        log.thread = nullptr;
    }
    if (thread != nullptr)
        PostThreadMessageW(log.threadId.load(), WM_QUIT, 0, 0);
    Sleep(50);
    if (thread != nullptr) {
        WaitForSingleObject(thread, waitMs);
        CloseHandle(thread);
    }
}

void AppendProcessEndLine()
{
    MicroscopeLog& log = TheLog();
    std::lock_guard<std::mutex> hold(log.fileLock);
    const std::string& path = log.files.Path();
    if (path.empty())
        return;
    if (FILE* f = std::fopen(path.c_str(), "ae")) {
        std::string line = FormatProcessEndLine(Now()) + "\n";
        std::fwrite(line.data(), 1, line.size(), f);
        std::fflush(f);
        std::fclose(f);
    }
}

}  // namespace qxs
