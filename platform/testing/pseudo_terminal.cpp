/*
 * Holds both ends of a pseudo-terminal pair: the test reads and writes the main side, while the
 * code under test opens the subsidiary side by its path. MapPort stores that path in the registry
 * under a COM name, so it must run before that name is looked up. The extra subsidiary handle
 * keeps the pair usable between opens and also lets WaitQueued count unread bytes.
 */
#include "platform/testing/pseudo_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/devices/serial/com_port_names.h"
#include "platform/registry/registry.h"

namespace kp::testing {

PseudoTerminal::PseudoTerminal()
{
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    main_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (main_ < 0 || grantpt(main_) != 0 || unlockpt(main_) != 0) throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (ptsname_r(main_, name, sizeof name) != 0) throw std::runtime_error("no pseudo-terminal name");
    path_ = name;
    keepOpen_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    tcgetattr(keepOpen_, &tio);
    // Raw mode turns off echo, line buffering and newline translation. Otherwise sent bytes would
    // come back in Receive, and a reader would wait for a line end.
    cfmakeraw(&tio);
    tcsetattr(keepOpen_, TCSANOW, &tio);
}

PseudoTerminal::~PseudoTerminal()
{
    if (keepOpen_ >= 0) close(keepOpen_);
    if (main_ >= 0) close(main_);
}

void PseudoTerminal::MapPort(int number) const
{
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kp::serial::kSerialPortsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    const std::string name = "COM" + std::to_string(number);
    // The size includes the closing NUL, which belongs to the data of a REG_SZ value.
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path_.c_str()),
                   static_cast<DWORD>(path_.size() + 1));
    RegCloseKey(key);
}

void PseudoTerminal::Send(const std::string& bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(main_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("pseudo-terminal write failed");
        // A write may take only part of the bytes, so the next one starts where this one stopped.
        done += static_cast<size_t>(n);
    }
    tcdrain(main_);
}

bool PseudoTerminal::WaitQueued(size_t count, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int queued = 0;
        // FIONREAD counts the bytes without taking them, so the port can still read them all. The
        // count is checked before the deadline, so a timeout of 0 still gets one look.
        if (ioctl(keepOpen_, FIONREAD, &queued) == 0 && static_cast<size_t>(queued) >= count) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        usleep(1000);
    }
}

std::string PseudoTerminal::Receive(size_t expected, int timeoutMs) const
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < expected) {
        // Each poll gets only the time that is left, so bytes arriving in pieces share one
        // deadline. On a timeout or error the bytes so far are returned; as one read takes up to
        // 256, the result can also be longer than expected.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{main_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t n = read(main_, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

}  // namespace kp::testing
