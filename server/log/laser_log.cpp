/*
 * Filters laser events by level, formats them and collects them in a queue that one thread empties
 * into the log file about every 50 ms. Separate locks guard the start and end of the thread, the
 * queue, and the file with its names. When the thread could not be started, or has made its last
 * pass, a caller writes its line itself by the same routine the thread uses. Shutdown needs the
 * close flag set before the wait, because the thread ends only when it sees that flag.
 */
#include "server/log/laser_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/base/clock.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "server/log/close_flag.h"
#include "server/log/log_level_filter.h"
#include "server/log/log_line_format.h"
#include "server/log/log_settings.h"
#include "server/log/shared_data_folder.h"

namespace qxs {
namespace {

struct LaserLog {
    // The queued lines. Callers and the thread hold the lock only to append or to swap the
    // whole list out, so nobody waits long and no line is skipped.
    std::mutex queueLock;
    std::vector<std::string> queue;
    // Set under the queue lock together with the last swap, so a line is either in the final batch
    // or refused and written by its caller.
    bool closed = false;

    std::mutex startLock;
    std::atomic<bool> started{false};
    HANDLE thread = nullptr;

    // The file names and the file itself.
    std::mutex fileLock;
    std::string name;
    std::string movedName;
};

// The object is not deleted, so the thread or a late caller can still use it while static objects
// are being destroyed.
LaserLog& TheLaserLog()
{
    static LaserLog* log = new LaserLog;
    return *log;
}

// The caller holds the file lock.
void BuildNames(LaserLog& log)
{
    std::string folder = SharedDataFolderPath();
    if (folder.empty()) {
        log.name.clear();
        log.movedName.clear();
        return;
    }
    log.name = kp::path::Join(folder, "debugLaser.txt");
    log.movedName = kp::path::Join(folder, "debugLaser.1.txt");
}

// The caller holds the file lock.
void MoveAside(LaserLog& log)
{
    // The move fails while an older moved log exists; only then is that one deleted and the move
    // tried again.
    if (!MoveFileA(log.name.c_str(), log.movedName.c_str())) {
        DeleteFileA(log.movedName.c_str());
        MoveFileA(log.name.c_str(), log.movedName.c_str());
    }
}

// The caller holds the file lock.
void CheckSizeLocked(LaserLog& log, bool buildNames)
{
    // An empty name means the folder was unknown last time, so it is looked up again at each call
    // until it is found.
    if (buildNames || log.name.empty())
        BuildNames(log);
    if (log.name.empty())
        return;
    auto size = kp::fs::FileSize(log.name.c_str());
    if (size) {
        if (*size >= kLaserLogMoveSize)
            MoveAside(log);
    } else if (buildNames) {
        if (FILE* f = std::fopen(log.name.c_str(), "ae")) {
            std::fputc('\n', f);
            std::fclose(f);
        }
    }
}

// One opening per batch; the file is moved aside whenever it reaches the move size.
void WriteLines(LaserLog& log, const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    std::lock_guard<std::mutex> hold(log.fileLock);
    CheckSizeLocked(log, false);
    if (log.name.empty())
        return;
    FILE* f = nullptr;
    uint64_t size = 0;
    for (const std::string& line : lines) {
        // The size is counted along in memory instead of being asked for per line. A file of
        // 1050000 bytes still takes a line of 100 characters and grows to 1050101; the next line
        // then moves it aside first.
        if (f != nullptr && size >= kLaserLogMoveSize) {
            std::fclose(f);
            f = nullptr;
            MoveAside(log);
        }
        if (f == nullptr) {
            f = std::fopen(log.name.c_str(), "ae");
            if (f == nullptr)
                return;
            size = kp::fs::FileSize(log.name.c_str()).value_or(0);
        }
        std::fwrite(line.data(), 1, line.size(), f);
        std::fputc('\n', f);
        size += line.size() + 1;
    }
    std::fflush(f);
    std::fclose(f);
}

// Takes every queued line; with `close`, later lines are refused.
std::vector<std::string> TakeAll(LaserLog& log, bool close)
{
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> hold(log.queueLock);
    lines.swap(log.queue);
    if (close)
        log.closed = true;
    return lines;
}

DWORD LaserLogThreadFunc(void*)
{
    LaserLog& log = TheLaserLog();
    for (;;) {
        // The flag is read once, before the swap, so the pass that closes the queue is also the
        // one that writes the last lines and ends the thread.
        bool closing = Closing();
        WriteLines(log, TakeAll(log, closing));
        if (closing)
            return 0;
        Sleep(50);
    }
}

void StartLaserLogThread(LaserLog& log)
{
    std::lock_guard<std::mutex> hold(log.startLock);
    // Several callers can find the thread not started at the same time; this second test under the
    // lock lets only one create it. A failed creation leaves the flag false, so the next line
    // tries again.
    if (log.started.load(std::memory_order_relaxed) || Closing())
        return;
    DWORD id = 0;
    log.thread = CreateThread(nullptr, 0, LaserLogThreadFunc, nullptr, 0, &id);
    if (log.thread != nullptr)
        log.started.store(true, std::memory_order_release);
}

}  // namespace

void QueueLaserDebugLogLine(const std::string& line)
{
    LaserLog& log = TheLaserLog();
    if (!log.started.load(std::memory_order_acquire))
        StartLaserLogThread(log);
    if (log.started.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(log.queueLock);
        if (!log.closed) {
            log.queue.push_back(line);
            return;
        }
    }
    WriteLines(log, {line});
}

void WriteLaserDebugLog(const char* tag, const char* text, int level, int slot)
{
    if (!LaserLogKeeps(LogLevel(), level))
        return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    QueueLaserDebugLogLine(FormatEventLine("Q5", t, slot, LaserTag(tag ? tag : ""), text ? text : "", level));
}

void WriteLaserDebugLogHex(const char* tag, const BYTE* bytes, int level, int count, int slot)
{
    // Tested here as well as in the call below, so that a dropped line does not cost the hex
    // conversion.
    if (!LaserLogKeeps(LogLevel(), level))
        return;
    WriteLaserDebugLog(tag, HexText(bytes, count).c_str(), level, slot);
}

void WriteLaserDebugLogPacket(const char* tag, const BYTE* bytes, int level, int count, int packetType,
                              WORD command, int slot)
{
    WriteLaserDebugLogHex(PacketTag(tag ? tag : "", packetType, command).c_str(), bytes, level, count, slot);
}

void CheckLaserDebugFileSize(BOOL buildNames)
{
    LaserLog& log = TheLaserLog();
    std::lock_guard<std::mutex> hold(log.fileLock);
    CheckSizeLocked(log, buildNames != FALSE);
}

void EndLaserLogThread(DWORD waitMs)
{
    LaserLog& log = TheLaserLog();
    HANDLE thread = nullptr;
    {
        std::lock_guard<std::mutex> hold(log.startLock);
        // The handle is taken out under the lock, so a second call finds null and neither waits
        // nor closes it twice. The wait itself runs without the lock.
        thread = log.thread;
        log.thread = nullptr;
    }
    if (thread != nullptr) {
        WaitForSingleObject(thread, waitMs);
        CloseHandle(thread);
    }
}

}  // namespace qxs
