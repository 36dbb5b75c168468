// What the focus hold is handed of its device: it reads and sends with the device's lock cookie,
// reads the status pages, logs, opens the port, reads the controller's findings and waits; and
// the keep-Z hold and the recipes, whose state its commands look at and tell.
#pragma once

#include "server/device/controller_facts.h"
#include "server/device/device_reports.h"
#include "server/device/device_requests.h"
#include "server/device/device_waits.h"
#include "server/device/port_opening.h"
#include "server/device/status_pages.h"

namespace qxs {

class KeepZFeature;
class RecipeFeature;

struct FocusHoldDevice {
    DeviceRequests& requests;
    StatusPages& pages;
    DeviceReports& reports;
    PortOpening& port;
    ControllerFacts& controller;
    DeviceWaits& waits;
    KeepZFeature* keepZ;     // null when the device has no keep-Z hold
    RecipeFeature* recipes;  // null when the device has no recipes
};

}  // namespace qxs
