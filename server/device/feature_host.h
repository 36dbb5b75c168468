// Everything a feature of the microscope device may ask of it, as the small interfaces it is
// made of: the generated feature list (server/features/) hands each feature the ones it takes.
// The features hold those, never this nor the device class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/types.h"
#include "server/device/deferred_posts.h"
#include "server/device/device_log.h"
#include "server/device/device_requests.h"
#include "server/device/port_exchange.h"
#include "server/device/port_state.h"
#include "server/device/setting_cache.h"
#include "server/device/status_pages.h"

namespace qxs {

class DeviceFeature;

class FeatureHost : public DeviceRequests,
                    public DeferredPosts,
                    public StatusPages,
                    public DeviceLog,
                    public PortState,
                    public SettingCache,
                    public PortExchange {
public:
    // Bytes of a newer page passed on to the kept page (a recipe run keeps the pages itself).
    virtual void KeepPageBytes(size_t offset, const BYTE* bytes, size_t count) = 0;
    virtual DeviceFeature* FeatureAt(size_t index) const = 0;

protected:
    ~FeatureHost() = default;
};

// The device's feature of type F (a complete type), or null when its services gave it none.
template <class F>
F* FindFeature(const FeatureHost& dev)
{
    for (size_t i = 0; DeviceFeature* feature = dev.FeatureAt(i); ++i)
        if (F* found = dynamic_cast<F*>(feature)) return found;
    return nullptr;
}

}  // namespace qxs
