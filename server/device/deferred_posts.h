// Texts and commands a feature leaves to the device's window, to go out later on the device's
// thread. Every call may come from any thread.
#pragma once

#include <string>

namespace qxs {

class DeferredPosts {
public:
    // A status text fired to the clients later.
    virtual void PostText(const std::string& text) = 0;
    // A command sent later through the device's own send, without argument.
    virtual void PostCommand(const std::string& command) = 0;

protected:
    ~DeferredPosts() = default;
};

}  // namespace qxs
