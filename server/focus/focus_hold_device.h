// What the focus hold is handed of its device: it reads and sends with the device's lock cookie,
// reads the status pages, logs, opens the port and waits on it; and the keep-Z hold and the
// recipes, whose state its commands look at and tell.
#pragma once

#include "server/device/device_log.h"
#include "server/device/device_requests.h"
#include "server/device/port_state.h"
#include "server/device/status_pages.h"

namespace qxs {

class KeepZFeature;
class RecipeFeature;

struct FocusHoldDevice {
    DeviceRequests& requests;
    StatusPages& pages;
    DeviceLog& log;
    PortState& port;
    KeepZFeature* keepZ;     // null when the device has no keep-Z hold
    RecipeFeature* recipes;  // null when the device has no recipes
};

}  // namespace qxs
