#include "server/device/data_mirror_hooks.h"

namespace qxs {

DataMirrorHooks& DataMirrorHooks::Defaults()
{
    static DataMirrorHooks& hooks = *new DataMirrorHooks;
    return hooks;
}

}  // namespace qxs

#include "server/device/laser_service_hooks.h"

namespace qxs {

LaserServiceHooks& LaserServiceHooks::Defaults()
{
    static LaserServiceHooks& hooks = *new LaserServiceHooks;
    return hooks;
}

}  // namespace qxs
