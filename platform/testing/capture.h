// Captures what the layer writes to its debug sink while the object lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kp::testing {

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    std::vector<std::string> Lines() const;
    // True when some captured text contains `part`.
    bool Contains(const std::string& part) const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace kp::testing
