// Whether the service manager can be reached before anything is registered as a service: a
// unit written for a manager that never hears of it would leave a service nobody can start.
#pragma once

#include <string>

namespace qxs {

// True when the unit folder is known and `systemctl --user daemon-reload` succeeds; else
// false with `why` saying what failed, in words.
bool ServiceManagerReachable(std::string& why);

}  // namespace qxs
