// What the database mirror is handed of its device: reads and sends with the device's lock
// cookie, bare controller reads, the whole exchange and the port's mutex (SendByteData2), the
// memory of the settings, the posts to the device's window, the kept page, the controller's
// findings, the log and the errors.
#pragma once

#include "server/device/controller_facts.h"
#include "server/device/controller_reads.h"
#include "server/device/deferred_posts.h"
#include "server/device/device_reports.h"
#include "server/device/device_requests.h"
#include "server/device/device_slot.h"
#include "server/device/kept_pages.h"
#include "server/device/port_exchange.h"
#include "server/device/port_mutex.h"
#include "server/device/setting_cache.h"

namespace qxs {

struct MirrorDevice {
    DeviceRequests& requests;
    ControllerReads& reads;
    DeferredPosts& posts;
    KeptPages& kept;
    DeviceSlot& slot;
    DeviceReports& reports;
    ControllerFacts& controller;
    SettingCache& cache;
    PortExchange& exchange;
    PortMutex& mutex;
};

}  // namespace qxs
