// What the keep-Z hold is handed of its device: it reads and moves Z with the device's requests
// and reads status codes, posts its tick, looks at the kept page, logs, reports errors, waits on
// the port's stop event and asks whether another feature holds Z.
#pragma once

#include "server/device/controller_reads.h"
#include "server/device/deferred_steps.h"
#include "server/device/device_reports.h"
#include "server/device/device_requests.h"
#include "server/device/device_slot.h"
#include "server/device/device_waits.h"
#include "server/device/kept_pages.h"
#include "server/device/port_opening.h"
#include "server/device/z_holders.h"

namespace qxs {

struct KeepZDevice {
    DeviceRequests& requests;
    ControllerReads& reads;
    DeferredSteps& steps;
    KeptPages& kept;
    DeviceSlot& slot;
    DeviceReports& reports;
    PortOpening& port;
    DeviceWaits& waits;
    ZHolders& zhold;
};

}  // namespace qxs
