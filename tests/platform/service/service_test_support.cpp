/*
 * Provides the socket and the fake systemctl that take the service manager's place. NotifyListener
 * and StandInPathFolder act through the process environment, so they must run before the code
 * under test reads NOTIFY_SOCKET or PATH. StandInSystemctl only writes a script; the script's log
 * file is the sole link back to Calls().
 */
#include "tests/platform/service/service_test_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/testing/sandbox.h"

namespace kp::testing {

NotifyListener::NotifyListener(bool abstractName)
{
    // Process id and counter together keep addresses apart, both between listeners and between
    // test processes.
    static std::atomic<int> counter{0};
    std::string unique = std::to_string(getpid()) + "-" + std::to_string(counter++);
    address_ = abstractName ? "@kp-notify-" + unique : Sandbox::Root() + "/notify-" + unique;
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, address_.data(), address_.size());
    if (abstractName) a.sun_path[0] = 0;
    // The exact length matters for an abstract name, where trailing zero bytes would count as part
    // of the name.
    socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + address_.size());
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0)
        throw std::runtime_error("cannot bind the notify socket");
    setenv("NOTIFY_SOCKET", address_.c_str(), 1);
}

NotifyListener::~NotifyListener()
{
    if (fd_ >= 0) close(fd_);
    // Only a path leaves a file behind; an abstract name vanishes with its socket.
    if (address_[0] == '/') unlink(address_.c_str());
}

std::string NotifyListener::Next(int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return "";
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, size_t(n)) : "";
}

StandInSystemctl::StandInSystemctl(const std::string& folder, int exitCode)
    : log_(Sandbox::Root() + "/systemctl-" + std::to_string(std::hash<std::string>{}(folder)) + ".log")
{
    std::filesystem::create_directories(folder);
    std::string script = folder + "/systemctl";
    {
        std::ofstream out(script, std::ios::trunc);
        out << "#!/bin/sh\necho \"$*\" >> '" << log_ << "'\nexit " << exitCode << "\n";
    }
    chmod(script.c_str(), 0755);
}

std::vector<std::string> StandInSystemctl::Calls() const
{
    std::vector<std::string> calls;
    // A script that never ran has no log, which gives an empty list.
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

std::string StandInPathFolder()
{
    std::string folder = Sandbox::Root() + "/path-bin";
    std::filesystem::create_directories(folder);
    setenv("PATH", folder.c_str(), 1);
    return folder;
}

}  // namespace kp::testing
