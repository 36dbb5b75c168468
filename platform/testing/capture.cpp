/*
 * Collects debug text in memory through a sink that points back at the capture object; a mutex
 * guards the list, so text may arrive on one thread while another reads it.
 */
#include "platform/testing/capture.h"

#include "platform/base/debug.h"

namespace kp::testing {

DebugCapture::DebugCapture()
{
    kp::debug::SetSink([this](const std::string& text) {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(text);
    });
}

// The sink holds this, so it must go before the members do. An earlier sink is not put back.
DebugCapture::~DebugCapture() { kp::debug::SetSink(nullptr); }

std::vector<std::string> DebugCapture::Lines() const
{
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
}

bool DebugCapture::Contains(const std::string& part) const
{
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& l : lines_)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace kp::testing
