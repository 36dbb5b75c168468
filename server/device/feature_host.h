// Everything a feature of the microscope device may ask of it, as the small interfaces it is
// made of: the generated feature list (server/feature_list/) hands each feature the ones it
// takes. The features hold those, never this nor the device class.
#pragma once

#include "server/device/deferred_posts.h"
#include "server/device/device_log.h"
#include "server/device/device_requests.h"
#include "server/device/port_exchange.h"
#include "server/device/port_state.h"
#include "server/device/setting_cache.h"
#include "server/device/status_pages.h"

namespace qxs {

class FeatureHost : public DeviceRequests,
                    public DeferredPosts,
                    public StatusPages,
                    public DeviceLog,
                    public PortState,
                    public SettingCache,
                    public PortExchange {
protected:
    ~FeatureHost() = default;
};

}  // namespace qxs
