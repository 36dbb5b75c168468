// The "0500_" pseudo-commands: focus-hold DM and signal settings, the first turret's torque and
// the Z position keeping, read and written through the controller commands that do the job.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {
struct FocusHoldDevice;
struct FocusHoldState;
}

namespace qxs::focus {

inline constexpr uint64_t kSignalOutputHoldMs = 5000;

// 0 or an internal error code; `reply` is set only when the read answered.
HRESULT GetDedicatedCommand(const FocusHoldDevice& dev, const std::string& command, std::string& reply, bool& replied);
HRESULT SetDedicatedCommand(const FocusHoldDevice& dev, FocusHoldState& hold, const std::string& command);

}  // namespace qxs::focus
