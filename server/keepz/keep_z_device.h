// What the keep-Z hold is handed of its device: it reads and moves Z with the device's requests,
// posts its tick, looks at the kept page, logs, and waits on the port's stop event.
#pragma once

#include "server/device/deferred_posts.h"
#include "server/device/device_log.h"
#include "server/device/device_requests.h"
#include "server/device/port_state.h"
#include "server/device/status_pages.h"

namespace qxs {

struct KeepZDevice {
    DeviceRequests& requests;
    DeferredPosts& posts;
    StatusPages& pages;
    DeviceLog& log;
    PortState& port;
};

}  // namespace qxs
