// What the recipes are handed of their device: they read and send with the device's lock cookie,
// post texts, commands and their loop steps and drop a queued status check, read the kept, check
// and latest status pages, log, fire texts and report errors, ask whether the port is open, set the overlapped
// mode, wait, and read the controller's notifications themselves; and the keep-Z hold, which a
// recipe's Z lock and its moves of Z lower (none when the device's services gave it none).
#pragma once

#include "server/device/deferred_posts.h"
#include "server/device/deferred_steps.h"
#include "server/device/device_reports.h"
#include "server/device/device_requests.h"
#include "server/device/device_slot.h"
#include "server/device/device_waits.h"
#include "server/device/kept_pages.h"
#include "server/device/latest_pages.h"
#include "server/device/overlapped_mode.h"
#include "server/device/port_opening.h"
#include "server/device/reply_reading.h"
#include "server/device/status_check_page.h"
#include "server/device/status_checks.h"

namespace qxs {

class KeepZFeature;

struct RecipeDevice {
    DeviceRequests& requests;
    DeferredPosts& posts;
    DeferredSteps& steps;
    StatusChecks& checks;
    KeptPages& kept;
    StatusCheckPage& checkpage;
    LatestPages& latest;
    DeviceSlot& slot;
    DeviceReports& reports;
    PortOpening& port;
    OverlappedMode& overlap;
    DeviceWaits& waits;
    ReplyReading& replies;
    KeepZFeature* keepZ;  // null when the device has no keep-Z hold
};

}  // namespace qxs
