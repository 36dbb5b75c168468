// "ShowWindow,<owner>,<show>": the simulator's own window; 1 on a USB device or on failure.
#pragma once

#include <string>

namespace qxs {

struct SendPathDevice;

int ShowSimulatorWindow(const SendPathDevice& dev, const std::string& command);

}  // namespace qxs
