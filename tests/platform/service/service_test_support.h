// Stand-ins for the systemd user manager: a NOTIFY_SOCKET the test reads and a `systemctl`
// that records its calls.
#pragma once

#include <string>
#include <vector>

namespace kp::testing {

// Binds a datagram socket (abstract "@name" or a path in the sandbox) and points
// NOTIFY_SOCKET at it; children started afterwards inherit it.
class NotifyListener {
public:
    explicit NotifyListener(bool abstractName);
    ~NotifyListener();
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    const std::string& Address() const { return address_; }
    // The next datagram, or "" when none arrives within the time.
    std::string Next(int timeoutMs = 10000);

private:
    int fd_ = -1;
    std::string address_;
};

// A shell script named systemctl in `folder` that appends its arguments as one line to a log
// and exits with `exitCode`.
class StandInSystemctl {
public:
    StandInSystemctl(const std::string& folder, int exitCode = 0);
    std::vector<std::string> Calls() const;

private:
    std::string log_;
};

// A folder in the sandbox that becomes the whole PATH, so no systemctl of the machine is run.
std::string StandInPathFolder();

}  // namespace kp::testing
