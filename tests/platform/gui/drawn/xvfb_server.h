// A private X server (Xvfb) for one test: started on a free display, ended with the object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kp::testing {

class XvfbServer {
public:
    // Starts Xvfb with a 1280x1024x24 screen; Display() is empty when that failed.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a program (searched in PATH) and returns its exit code, -1 when it could not run.
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr);

}  // namespace kp::testing
