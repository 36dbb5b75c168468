// What the recipes are handed of their device: they read and send with the device's lock cookie,
// post texts, commands and their loop steps and drop a queued status check, read the status
// pages, log, fire texts and report errors, read the port's state, set the overlapped mode and
// wait on the port, and read the controller's notifications themselves; and the keep-Z hold,
// which a recipe's Z lock and its moves of Z lower (none when the device's services gave it
// none).
#pragma once

#include "server/device/deferred_posts.h"
#include "server/device/device_log.h"
#include "server/device/device_requests.h"
#include "server/device/port_exchange.h"
#include "server/device/port_state.h"
#include "server/device/status_pages.h"

namespace qxs {

class KeepZFeature;

struct RecipeDevice {
    DeviceRequests& requests;
    DeferredPosts& posts;
    StatusPages& pages;
    DeviceLog& log;
    PortState& port;
    PortExchange& exchange;
    KeepZFeature* keepZ;  // null when the device has no keep-Z hold
};

}  // namespace qxs
