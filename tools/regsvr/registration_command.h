// The registration tool's command line: "[/u] [/s] <library>", switches also with '-' and in
// any case, in any order before or after the library.
#pragma once

#include <string>
#include <vector>

namespace kp::regsvr {

struct RegistrationCommand {
    bool unregister = false;
    bool silent = false;
    std::string library;
};

// False for an unknown switch, a missing library or more than one library; `command.silent`
// is still set when the words asked for it.
bool ParseCommand(const std::vector<std::string>& words, RegistrationCommand& command);

}  // namespace kp::regsvr
