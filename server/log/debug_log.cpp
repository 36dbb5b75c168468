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
#include "platform/com/atl/com_bstr.h"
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

// Posts taken from the queue at a time; a tick writes all it finds through one opening.
constexpr size_t kBatchLines = 4096;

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

std::atomic<DWORD (*)()> g_ticks{&GetTickCount};

MicroscopeLog& TheLog()
{
    static MicroscopeLog* log = new MicroscopeLog;
    return *log;
}

// One opening of the current file: opened at the first line, moving to a new file whenever the
// current one reaches the size limit, closed by Close. The caller holds the file lock.
class BatchFile {
public:
    explicit BatchFile(MicroscopeLog& log) : log_(log) {}
    ~BatchFile() { Close(); }
    BatchFile(const BatchFile&) = delete;
    BatchFile& operator=(const BatchFile&) = delete;

    void Write(std::string_view line)
    {
        if (!opened_)
            Open();
        if (f_ == nullptr)
            return;
        if (canRotate_ && size_ >= LogFileSizeLimitBytes()) {
            std::fclose(f_);
            f_ = nullptr;
            const std::string before = log_.files.Path();
            log_.files.OpenDebugFile(false);
            canRotate_ = log_.files.Path() != before;
            Reopen();
            if (f_ == nullptr)
                return;
        }
        std::fwrite(line.data(), 1, line.size(), f_);
        std::fputc('\n', f_);
        size_ += line.size() + 1;
    }

    void Close()
    {
        if (f_ == nullptr)
            return;
        std::fflush(f_);
        std::fclose(f_);
        f_ = nullptr;
        log_.files.OpenDebugFile(false);
    }

private:
    void Open()
    {
        opened_ = true;
        log_.files.OpenDebugFile(false);
        Reopen();
    }
    void Reopen()
    {
        const std::string& path = log_.files.Path();
        if (path.empty())
            return;
        f_ = std::fopen(path.c_str(), "ae");
        if (f_ != nullptr)
            size_ = kp::fs::FileSize(path.c_str()).value_or(0);
    }

    MicroscopeLog& log_;
    FILE* f_ = nullptr;
    bool opened_ = false;
    bool canRotate_ = true;
    uint64_t size_ = 0;
};

// A post holds one line or the lines of one command, each ended by "\n" but the last; the
// level-0 filter looks at each line on its own.
void WritePost(BatchFile& file, std::string_view post, bool levelZero)
{
    while (true) {
        const size_t end = post.find('\n');
        const std::string_view line = post.substr(0, end);
        if (!(levelZero && IsPollingLine(line)))
            file.Write(line);
        if (end == std::string_view::npos)
            return;
        post.remove_prefix(end + 1);
    }
}

void WriteLinesLocked(MicroscopeLog& log, const std::vector<std::string>& lines)
{
    std::lock_guard<std::mutex> hold(log.fileLock);
    BatchFile file(log);
    for (const std::string& line : lines)
        file.Write(line);
}

// Writes and frees the posts.
void WriteBatch(BatchFile& file, std::vector<CComBSTR>& batch)
{
    const bool levelZero = LogLevel() == 0;
    for (const CComBSTR& post : batch)
        WritePost(file, kp::bstr::ToUtf8(post), levelZero);
    batch.clear();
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

// Moves up to `max` waiting lines to `batch`, which owns them. A WM_QUIT (it passes every filter)
// sets `quit`.
size_t TakeLines(std::vector<CComBSTR>& batch, size_t max, bool& quit)
{
    size_t n = 0;
    MSG msg;
    while (n < max && kp::user::ServingPeekMessage<13>(&msg, nullptr, kLogLineMessage, kLogLineMessage, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        batch.emplace_back().Attach(reinterpret_cast<BSTR>(msg.lParam));
        ++n;
    }
    return n;
}

DWORD LogThreadFunc(void*)
{
    MicroscopeLog& log = TheLog();
    MSG probe;
    kp::user::ServingPeekMessage<13>(&probe, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue from here on
    {
        std::lock_guard<std::mutex> hold(log.fileLock);
        log.files.ClearPath();
        log.files.OpenDebugFile(true);
    }
    OutputDebugStringA("LogThreadFunc Start\n");
    WriteLinesLocked(log, {VersionLine()});

    MemoryLineTimer memoryLine;
    bool quit = false;
    std::vector<CComBSTR> batch;
    while (!Closing() && !quit) {
        Sleep(50);
        if (Closing())
            break;
        // The tick's lines, and everything queued now, go out through one opening of the file.
        std::lock_guard<std::mutex> hold(log.fileLock);
        BatchFile file(log);
        if (const DWORD now = g_ticks.load()(); LogLevel() == 0 && memoryLine.Due(now)) {
            memoryLine.Written(now);
            file.Write(FormatMemoryLine(Now(), kp::WorkingSetBytes()));
        }
        while (!Closing() && !quit && TakeLines(batch, kBatchLines, quit) > 0)
            WriteBatch(file, batch);
    }
    // From here on callers append their lines themselves, after the ones still queued; every
    // post already under way lands in the queue before the last drain.
    std::lock_guard<std::mutex> draining(log.drainLock);
    log.closed.store(true);
    while (log.posting.load() != 0)
        std::this_thread::yield();
    {
        std::lock_guard<std::mutex> hold(log.fileLock);
        BatchFile file(log);
        while (TakeLines(batch, kBatchLines, quit) > 0)
            WriteBatch(file, batch);
    }
    WriteLinesLocked(log, {FormatCloseSeenLine(Now())});
    return 0;
}

// False when the thread has closed or the post failed; the line stays with the caller.
bool PostToThread(MicroscopeLog& log, const std::string& line)
{
    log.posting.fetch_add(1);
    bool posted = false;
    if (!log.closed.load()) {
        CComBSTR text = CComBSTR::FromUtf8(line);
        const LPARAM param = reinterpret_cast<LPARAM>(static_cast<BSTR>(text));
        posted = text && PostThreadMessageW(log.threadId.load(), kLogLineMessage, kLogLineParam, param);
        // A posted line is the log thread's to free.
        if (posted)
            text.Detach();
    }
    log.posting.fetch_sub(1);
    return posted;
}

}  // namespace

void SetDebugLogTicks(DWORD (*ticks)()) { g_ticks.store(ticks ? ticks : &GetTickCount); }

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
    std::lock_guard<std::mutex> afterDrain(log.drainLock);
    std::lock_guard<std::mutex> hold(log.fileLock);
    BatchFile file(log);
    WritePost(file, line, LogLevel() == 0);
}

namespace {

constexpr size_t kGatheredBytes = 16384;
constexpr DWORD kGatheredMs = 100;

// Each thread formats its lines into buffers it keeps, so a line costs no allocation of its own.
struct ThreadLines {
    int depth = 0;
    DWORD firstTick = 0;
    std::string gathered;  // lines of the scope, joined by "\n"
    std::string line;      // a line outside any scope

    std::string& Begin()
    {
        if (depth == 0) {
            line.clear();
            return line;
        }
        if (gathered.empty())
            firstTick = GetTickCount();
        else
            gathered += '\n';
        return gathered;
    }
    void End()
    {
        if (depth == 0)
            PostDebugLogLine(line);
        else if (gathered.size() >= kGatheredBytes || GetTickCount() - firstTick >= kGatheredMs)
            Hand();
    }
    void Hand()
    {
        if (gathered.empty())
            return;
        PostDebugLogLine(gathered);
        gathered.clear();
    }
};

thread_local ThreadLines t_lines;

void AppendLine(std::string_view tag, std::string_view text, const BYTE* hex, int count, int level, int slot)
{
    ThreadLines& t = t_lines;
    std::string& out = t.Begin();
    AppendEventLineHead(out, "Qx", Now(), slot, tag);
    if (hex != nullptr)
        AppendHex(out, hex, count);
    else
        AppendEscaped(out, text);
    AppendEventLineTail(out, level);
    t.End();
}

}  // namespace

DebugLogCommandScope::DebugLogCommandScope() { ++t_lines.depth; }

DebugLogCommandScope::~DebugLogCommandScope()
{
    ThreadLines& t = t_lines;
    if (--t.depth == 0)
        t.Hand();
}

void WriteDebugLog(const char* tag, const char* text, int level, int slot)
{
    if (!MicroscopeLogKeeps(LogLevel(), level))
        return;
    AppendLine(tag ? tag : "", text ? text : "", nullptr, 0, level, slot);
}

void WriteDebugLogHex(const char* tag, const BYTE* bytes, int level, int count, int slot)
{
    if (!MicroscopeLogKeeps(LogLevel(), level))
        return;
    static constexpr BYTE kNone = 0;
    AppendLine(tag ? tag : "", {}, bytes ? bytes : &kNone, bytes ? count : 0, level, slot);
}

void WriteDebugLogPacket(const char* tag, const BYTE* bytes, int level, int count, int packetType, WORD command,
                         int slot)
{
    if (!MicroscopeLogKeeps(LogLevel(), level))
        return;
    // The packet tag on the stack; one that does not fit is built on the heap.
    const std::string_view given = tag ? tag : "";
    char stackTag[160];
    std::string_view packetTag;
    std::string longTag;
    if (given.size() + 16 < sizeof stackTag) {
        const char* mark = packetType == 0 || packetType == 1 ? "<OK>"
                           : packetType == 3                  ? "<NG>"
                           : packetType == 10                 ? "<-->"
                                                              : nullptr;
        if (mark != nullptr) {
            const int n = std::snprintf(stackTag, sizeof stackTag, "%.*s:[%04X] %s", int(given.size()), given.data(),
                                        unsigned(command), mark);
            packetTag = std::string_view(stackTag, size_t(n));
        }
    } else {
        longTag = PacketTag(given, packetType, command);
        packetTag = longTag;
    }
    static constexpr BYTE kNone = 0;
    AppendLine(packetTag, {}, bytes ? bytes : &kNone, bytes ? count : 0, level, slot);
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
