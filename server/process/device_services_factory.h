// The services every device of the program gets: its features, in the order of the feature list
// (feature_list/feature_list.txt).
#pragma once

namespace qxs {

// Installs the factory (once, before the class objects are registered).
void InstallDeviceServices();

}  // namespace qxs
