// What the send path is handed of its device: it reads and sends with the device's lock cookie,
// fires and posts the settings' texts, reads the check page, logs, reads the port's state and
// the simulator's windows, keeps the settings' memory, reads the command on its way and drops a
// queued command that will not be answered; and the mirror, for the custom database's records
// (none when the device's services gave it none).
#pragma once

#include "server/device/deferred_posts.h"
#include "server/device/device_log.h"
#include "server/device/device_requests.h"
#include "server/device/port_exchange.h"
#include "server/device/port_state.h"
#include "server/device/setting_cache.h"
#include "server/device/status_pages.h"

namespace qxs {

class MirrorFeature;

struct SendPathDevice {
    DeviceRequests& requests;
    DeferredPosts& posts;
    StatusPages& pages;
    DeviceLog& log;
    PortState& port;
    SettingCache& cache;
    PortExchange& exchange;
    MirrorFeature* mirror;  // null when the device has no mirror
};

}  // namespace qxs
