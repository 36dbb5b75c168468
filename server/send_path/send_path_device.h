// What the send path is handed of its device: it reads and sends with the device's lock cookie,
// posts the settings' texts, reads the check page, logs, reports errors, reads the controller's
// findings and the overlapped mode, shows the simulator's windows, keeps the settings' memory and
// reads the command on its way and the queue; and the mirror, for the custom database's records
// (none when the device's services gave it none).
#pragma once

#include "server/device/command_queue.h"
#include "server/device/controller_facts.h"
#include "server/device/deferred_posts.h"
#include "server/device/device_reports.h"
#include "server/device/device_requests.h"
#include "server/device/device_slot.h"
#include "server/device/overlapped_mode.h"
#include "server/device/setting_cache.h"
#include "server/device/simulator_window.h"
#include "server/device/status_check_page.h"

namespace qxs {

class MirrorFeature;

struct SendPathDevice {
    DeviceRequests& requests;
    DeferredPosts& posts;
    StatusCheckPage& checkpage;
    DeviceSlot& slot;
    DeviceReports& reports;
    ControllerFacts& controller;
    OverlappedMode& overlap;
    SimulatorWindow& window;
    SettingCache& cache;
    CommandQueue& queue;
    MirrorFeature* mirror;  // null when the device has no mirror
};

}  // namespace qxs
