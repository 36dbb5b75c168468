#include "platform/base/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/descriptor_io.h"
#include "platform/base/errors.h"

namespace {

// Whole contents of a /proc file ("" when it cannot be read).
std::string ReadProcFile(const char* path)
{
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::string();
    std::string data;
    kp::ReadAll(fd, data);  // what was read before a failure is kept
    close(fd);
    return data;
}

std::vector<std::string> Arguments()
{
    std::string raw = ReadProcFile("/proc/self/cmdline");
    std::vector<std::string> args;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// Quotes so that the platform's splitter (backslashes are literal unless they precede a quote)
// gives back the same argument.
void AppendQuoted(std::string& line, const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');  // before the closing quote
    line += '"';
}

}  // namespace

extern "C" {

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

DWORD GetCurrentThreadId()
{
    // Asked on every call and message: the kernel is asked once per thread. A forked child's
    // one thread forgets the parent's answer.
    static thread_local DWORD t_tid = 0;
    static const bool forgetOnFork = [] {
        pthread_atfork(nullptr, nullptr, [] { t_tid = 0; });
        return true;
    }();
    (void)forgetOnFork;
    if (t_tid == 0) t_tid = DWORD(gettid());
    return t_tid;
}

const char* GetCommandLineA()
{
    // Immortal: threads may read it while the process exits.
    static const std::string* line = [] {
        auto* s = new std::string;
        for (const std::string& arg : Arguments()) {
            if (!s->empty()) *s += ' ';
            AppendQuoted(*s, arg);
        }
        return s;
    }();
    return line->c_str();
}

}  // extern "C"

namespace kp {

uint64_t WorkingSetBytes()
{
    // statm: total program size, then resident pages.
    std::string statm = ReadProcFile("/proc/self/statm");
    size_t blank = statm.find(' ');
    if (blank == std::string::npos) return 0;
    const char* first = statm.data() + blank + 1;
    const char* last = statm.data() + statm.size();
    uint64_t pages = 0;
    if (std::from_chars(first, last, pages).ec != std::errc()) return 0;
    auto pageSize = sysconf(_SC_PAGESIZE);
    return pages * uint64_t(pageSize > 0 ? pageSize : 4096);
}

std::string Argv0()
{
    std::vector<std::string> args = Arguments();
    return args.empty() ? std::string() : args.front();
}

std::string ProgramPath()
{
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            SetLastErrorFromErrno(errno);
            return std::string();
        }
        if (size_t(n) < buf.size()) return std::string(buf.data(), size_t(n));
        buf.resize(buf.size() * 2);
    }
}

uint64_t ProcessStartTime(int32_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    int fd;
    do fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return 0;
    char buf[1024];
    ssize_t n;
    do n = read(fd, buf, sizeof buf - 1);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    // The command name may hold blanks and parentheses: fields follow the last ')'.
    char* p = std::strrchr(buf, ')');
    if (!p) return 0;
    char state = 0;
    uint64_t start = 0;
    // Fields 3 (state) ... 22 (starttime).
    if (std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %" SCNu64,
                    &state, &start) != 2)
        return 0;
    if (state == 'Z' || state == 'X') return 0;
    return start;
}

uint64_t SelfStartTime()
{
    static std::atomic<int64_t> cachedPid{0};
    static std::atomic<uint64_t> cachedStart{0};
    const pid_t pid = getpid();  // a forked child reads its own
    if (cachedPid.load(std::memory_order_acquire) != pid) {
        cachedStart.store(ProcessStartTime(pid), std::memory_order_relaxed);
        cachedPid.store(pid, std::memory_order_release);
    }
    return cachedStart.load(std::memory_order_relaxed);
}

}  // namespace kp
