/*
 * Gives a launched server a log for its standard error, with code for both processes. The spawner
 * picks the file with PrepareServerTrace and can read the server's last words with LastTraceLine.
 * In the server, StartServerTrace stores the path, then installs the signal handler and starts the
 * thread that rotates the file. The handler writes to descriptor 2, not to the path, so it follows
 * a rotation.
 */
#include "platform/com/rpc/server_trace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/fs/known_folders.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"

namespace kp::com {
namespace {

constexpr off_t kTraceLimit = 4 << 20;
constexpr DWORD kTraceCheckMs = 5000;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct sigaction g_previous[NSIG];
std::string* g_tracePath = nullptr;  // immortal once set

// Async-signal-safe decimal.
char* Decimal(char* out, uint32_t value)
{
    // The largest uint32_t, 4294967295, has ten digits, so twelve places are enough. Digits come
    // out lowest first, 139 as 9, 3, 1, and are then copied backwards.
    char digits[12];
    int n = 0;
    do digits[n++] = char('0' + value % 10);
    while ((value /= 10) != 0);
    while (n) *out++ = digits[--n];
    return out;
}

// Copies at most `max` bytes and writes no terminator. The caps keep the handler's line within its
// 128 bytes: 32 + 10 + 32 + 10 + 8 + 16 and two single characters make 110.
char* Append(char* out, const char* text, size_t max)
{
    size_t n = std::strlen(text);
    if (n > max) n = max;
    std::memcpy(out, text, n);
    return out + n;
}

void OnFatalSignal(int sig, siginfo_t* info, void*)
{
    int saved = errno;
    char line[128];
    char* p = Append(line, "kavro: server pid ", 32);
    p = Decimal(p, uint32_t(getpid()));
    p = Append(p, " ended by fatal signal ", 32);
    p = Decimal(p, uint32_t(sig));
    if (const char* name = sigabbrev_np(sig)) {
        p = Append(p, " (SIG", 8);
        p = Append(p, name, 16);
        *p++ = ')';
    }
    *p++ = '\n';
    ssize_t ignored = write(STDERR_FILENO, line, size_t(p - line));
    (void)ignored;
    // Whoever handled it before (a sanitizer, the default action) has the last word: a fault
    // happens again on return, a sent signal is raised again.
    sigaction(sig, &g_previous[sig], nullptr);
    errno = saved;
    // Had the signal been ignored before, the raise below would be lost and the server would live
    // on.
    if (!(g_previous[sig].sa_flags & SA_SIGINFO) && g_previous[sig].sa_handler == SIG_IGN) signal(sig, SIG_DFL);
    // A positive si_code means the kernel reported a fault, which repeats when the handler
    // returns. A sent signal has to be raised; it stays blocked until this handler returns, then
    // takes the restored action.
    if (!info || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

// Moves the file aside once it outgrows its bound; standard error goes on in a fresh one.
DWORD KeepBounded(void*)
{
    for (;;) {
        Sleep(kTraceCheckMs);
        struct stat st;
        if (fstat(STDERR_FILENO, &st) != 0 || st.st_size <= kTraceLimit) continue;
        std::string old = *g_tracePath + ".old";
        if (rename(g_tracePath->c_str(), old.c_str()) != 0) continue;
        int fd = open(g_tracePath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        // Replaces descriptor 2 in one step, so other threads never find it closed; until then
        // their output still goes to the renamed file.
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
}

}  // namespace

std::string PrepareServerTrace(const std::string& program)
{
    std::string data = fs::AppDataDir();
    if (data.empty()) return std::string();
    std::string dir = data + "/kavro/servers";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::string();
    std::string path = dir + "/" + std::filesystem::path(program).filename().string() + ".log";
    struct stat st;
    // An empty log is not moved, so a silent run does not wipe the text kept from an earlier one.
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) rename(path.c_str(), (path + ".old").c_str());
    return path;
}

std::string LastTraceLine(const std::string& path)
{
    constexpr off_t kTail = 4096;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::string();
    struct stat st;
    std::string tail;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Only the end is read: a file of 10000 bytes is read from 5904 on, and a last line longer
        // than the tail loses its front.
        const off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
        tail.resize(size_t(st.st_size - from));
        const ssize_t n = pread(fd, tail.data(), tail.size(), from);
        tail.resize(n > 0 ? size_t(n) : 0);
    }
    close(fd);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.pop_back();
    const size_t newline = tail.rfind('\n');
    return newline == std::string::npos ? tail : tail.substr(newline + 1);
}

void StartServerTrace()
{
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    std::string path = EnvText(kServerTraceVariable);
    if (path.empty()) return;
    unsetenv(kServerTraceVariable);  // not for the programs this one starts
    // Only while standard error is still that file.
    struct stat mine, file;
    if (fstat(STDERR_FILENO, &mine) != 0 || stat(path.c_str(), &file) != 0 || mine.st_dev != file.st_dev ||
        mine.st_ino != file.st_ino)
        return;
    g_tracePath = new std::string(path);
    for (int sig : kFatalSignals) {
        struct sigaction action{};
        action.sa_sigaction = &OnFatalSignal;
        // Where the thread has an alternate stack, the handler can still run after a stack
        // overflow.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, &g_previous[sig]);
    }
    HANDLE h = CreateThread(nullptr, 0, &KeepBounded, nullptr, 0, nullptr);
    if (h) CloseHandle(h);
}

}  // namespace kp::com
