// Helpers shared by the kernel tests.
#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"

namespace kp::testing {

inline int64_t MonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits (bounded) until the thread sleeps in the kernel, i.e. has entered its blocking wait.
inline bool WaitUntilSleeping(pid_t pid, pid_t tid, int timeoutMs = 5000)
{
    std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat";
    for (int64_t end = MonotonicMs() + timeoutMs; MonotonicMs() < end; usleep(2000)) {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S') return true;
    }
    return false;
}

// Index of the first child that says `line` within the time-out, or -1.
inline int FirstToSay(const std::vector<Child*>& children, const std::string& line, int timeoutMs)
{
    for (int64_t end = MonotonicMs() + timeoutMs; MonotonicMs() < end;) {
        for (size_t i = 0; i < children.size(); ++i) {
            std::string got;
            if (children[i]->ReadLine(got, 10) && got == line) return int(i);
        }
    }
    return -1;
}

inline std::string ObjectsDir() { return Sandbox::RuntimeDir() + "/objects"; }

// The object files in RT/objects (the lock file left out).
inline std::vector<std::string> ObjectFiles()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(ObjectsDir(), ec))
        if (e.path().filename() != ".lock") names.push_back(e.path().filename().string());
    return names;
}

}  // namespace kp::testing
