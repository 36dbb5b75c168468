// "21BC,<on>,<interval>,<tolerance>,<speed>,": switches the server's own Z hold on or off. It
// never reaches the controller.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

struct KeepZDevice;
struct KeepZState;

struct KeepZFields {
    int on = -1;
    int interval = -1;
    int tolerance = -1;
    int speed = -1;
};

// Missing fields count as -1 (keep the current value; "on" -1 switches the hold off).
KeepZFields ParseKeepZCommand(const std::string& command);
// 0, or an internal code or the failure of the focus-hold switch-off.
HRESULT RunKeepZCommand(KeepZDevice& dev, KeepZState& hold, const std::string& command);

}  // namespace qxs
