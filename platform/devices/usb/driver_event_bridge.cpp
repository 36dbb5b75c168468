/*
 * Turns what a DeviceWatch reports into signals on named events. Attach creates three events for a
 * new device id, gets a watch on the path and starts a thread; the thread then sets both the event
 * with the id and the shared one without it. The constructor makes the shared events, so they
 * exist before a device thread starts.
 */
#include "platform/devices/usb/driver_event_bridge.h"

#include <memory>

#include "platform/devices/usb/usb_backend.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"

namespace kp::usb {

namespace {
constexpr const char* kKinds[3] = {"CONNECTED", "DISCONNECTED", "GET_STATUS"};
// Same order as kKinds, since these values index the event arrays.
enum { kConnected, kDisconnected, kStatus };
constexpr int kWatchSliceMs = 250;
}  // namespace

struct DriverEventBridge::Device {
    HANDLE events[3] = {};
    HANDLE* idless = nullptr;
    std::unique_ptr<DeviceWatch> watch;
};

std::string DriverEventBridge::EventName(const char* kind, int32_t deviceId)
{
    std::string name = std::string("Global\\MELDRAX_QX_") + kind;
    // Id 7 gives "Global\MELDRAX_QX_CONNECTED7"; a negative id adds no number.
    if (deviceId >= 0) name += std::to_string(deviceId);
    return name;
}

DriverEventBridge& DriverEventBridge::Instance()
{
    // Never destroyed, because device threads may still read idless_ while the process exits.
    static DriverEventBridge& bridge = *new DriverEventBridge;
    return bridge;
}

DriverEventBridge::DriverEventBridge()
{
    for (int k = 0; k < 3; ++k) idless_[k] = CreateEventA(nullptr, FALSE, FALSE, EventName(kKinds[k], -1).c_str());
}

void DriverEventBridge::Attach(const std::string& path, int32_t deviceId)
{
    std::lock_guard<std::mutex> guard(lock_);
    // insert reports false for a known id, so a device opened many times keeps one thread.
    if (deviceId < 0 || !attached_.insert(deviceId).second) return;
    auto* device = new Device;  // lives with the process, like its events
    for (int k = 0; k < 3; ++k) device->events[k] = CreateEventA(nullptr, FALSE, FALSE, EventName(kKinds[k], deviceId).c_str());
    device->idless = idless_;
    device->watch = CurrentBackend()->Watch(path);
    if (!device->watch) return;
    HANDLE thread = CreateThread(nullptr, 0, &DriverEventBridge::Watch, device, 0, nullptr);
    // Closing the handle does not end the thread.
    if (thread) CloseHandle(thread);
}

DWORD DriverEventBridge::Watch(void* parameter)
{
    auto* device = static_cast<Device*>(parameter);
    for (;;) {
        int kind;
        switch (device->watch->Wait(kWatchSliceMs)) {
        case DeviceEvent::Status: kind = kStatus; break;
        case DeviceEvent::Gone: kind = kDisconnected; break;
        case DeviceEvent::Back: kind = kConnected; break;
        // A time-out goes back to the loop's next wait and sets no event.
        default: continue;
        }
        if (device->events[kind]) SetEvent(device->events[kind]);
        if (device->idless[kind]) SetEvent(device->idless[kind]);
    }
}

}  // namespace kp::usb
