/*
 * Keeps one process-wide factory pointer that threads may set and read without a lock.
 */
#include "server/device/device_services.h"

#include <atomic>

namespace qxs {

namespace {
std::atomic<DeviceServicesFactory> g_factory{nullptr};
}  // namespace

void SetDeviceServicesFactory(DeviceServicesFactory factory) { g_factory.store(factory); }

// Null until a factory is set.
DeviceServicesFactory GetDeviceServicesFactory() { return g_factory.load(); }

}  // namespace qxs
