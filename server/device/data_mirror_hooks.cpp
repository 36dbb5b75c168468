/*
 * Creates the shared default hooks on first use and never destroys them, so they stay usable
 * during static teardown.
 */
#include "server/device/data_mirror_hooks.h"

namespace qxs {

DataMirrorHooks& DataMirrorHooks::Defaults()
{
    static DataMirrorHooks& hooks = *new DataMirrorHooks;
    return hooks;
}

}  // namespace qxs
