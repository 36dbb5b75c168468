// Everything a feature of the microscope device may ask of it, as the small interfaces it is
// made of: the generated feature list (server/feature_list/) hands each feature the ones it
// takes. The features hold those, never this nor the device class.
#pragma once

#include "server/device/accessory_results.h"
#include "server/device/command_queue.h"
#include "server/device/controller_facts.h"
#include "server/device/controller_reads.h"
#include "server/device/deferred_posts.h"
#include "server/device/deferred_steps.h"
#include "server/device/device_reports.h"
#include "server/device/device_requests.h"
#include "server/device/device_slot.h"
#include "server/device/device_waits.h"
#include "server/device/kept_pages.h"
#include "server/device/latest_pages.h"
#include "server/device/overlapped_mode.h"
#include "server/device/port_exchange.h"
#include "server/device/port_mutex.h"
#include "server/device/port_opening.h"
#include "server/device/reply_reading.h"
#include "server/device/setting_cache.h"
#include "server/device/simulator_window.h"
#include "server/device/status_check_page.h"
#include "server/device/status_checks.h"
#include "server/device/z_holders.h"

namespace qxs {

class FeatureHost : public DeviceRequests,
                    public ControllerReads,
                    public DeferredPosts,
                    public DeferredSteps,
                    public StatusChecks,
                    public KeptPages,
                    public StatusCheckPage,
                    public LatestPages,
                    public DeviceSlot,
                    public DeviceReports,
                    public AccessoryResults,
                    public PortOpening,
                    public ControllerFacts,
                    public OverlappedMode,
                    public DeviceWaits,
                    public ZHolders,
                    public SimulatorWindow,
                    public SettingCache,
                    public PortExchange,
                    public ReplyReading,
                    public CommandQueue,
                    public PortMutex {
protected:
    ~FeatureHost() = default;
};

}  // namespace qxs
