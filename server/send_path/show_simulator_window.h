// "ShowWindow,<owner>,<show>": the simulator's own window; 1 on a USB device or on failure.
#pragma once

#include <string>

namespace qxs {

class FeatureHost;

int ShowSimulatorWindow(FeatureHost& dev, const std::string& command);

}  // namespace qxs
