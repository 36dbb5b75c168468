// The services every device of the program gets: the optical-element database mirror.
#pragma once

namespace qxs {

// Installs the factory (once, before the class objects are registered).
void InstallDeviceServices();

}  // namespace qxs
