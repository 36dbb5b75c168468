// What the focus hold is handed of its device: it reads and sends with the device's lock cookie,
// reads status codes, reads the kept pages, logs, reports errors, opens the port, reads the
// controller's findings and waits; and
// the keep-Z hold and the recipes, whose state its commands look at and tell.
#pragma once

#include "server/device/controller_facts.h"
#include "server/device/controller_reads.h"
#include "server/device/device_reports.h"
#include "server/device/device_requests.h"
#include "server/device/device_slot.h"
#include "server/device/device_waits.h"
#include "server/device/kept_pages.h"
#include "server/device/port_opening.h"

namespace qxs {

class KeepZFeature;
class RecipeFeature;

struct FocusHoldDevice {
    DeviceRequests& requests;
    ControllerReads& reads;
    KeptPages& kept;
    DeviceSlot& slot;
    DeviceReports& reports;
    PortOpening& port;
    ControllerFacts& controller;
    DeviceWaits& waits;
    KeepZFeature* keepZ;     // null when the device has no keep-Z hold
    RecipeFeature* recipes;  // null when the device has no recipes
};

}  // namespace qxs
