// What the database mirror is handed of its device: reads and sends with the device's lock
// cookie, the whole exchange and the port's mutex (SendByteData2), the memory of the settings,
// the posts to the device's window, the kept page, the controller's findings and the log.
#pragma once

#include "server/device/controller_facts.h"
#include "server/device/deferred_posts.h"
#include "server/device/device_reports.h"
#include "server/device/device_requests.h"
#include "server/device/port_exchange.h"
#include "server/device/port_mutex.h"
#include "server/device/setting_cache.h"
#include "server/device/status_pages.h"

namespace qxs {

struct MirrorDevice {
    DeviceRequests& requests;
    DeferredPosts& posts;
    StatusPages& pages;
    DeviceReports& reports;
    ControllerFacts& controller;
    SettingCache& cache;
    PortExchange& exchange;
    PortMutex& mutex;
};

}  // namespace qxs
