// The services every device of the program gets: the optical-element database mirror and the
// laser side (serial laser link and laser power).
#pragma once

namespace qxs {

// Installs the factory (once, before the class objects are registered).
void InstallDeviceServices();

}  // namespace qxs
