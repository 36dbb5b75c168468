// The recipe engine as the device's data-mirror hooks: one object per device, working on the
// state of the device's recipe feature; the focus hold's hooks build on it (focus_hold_hooks.h).
#pragma once

#include <string>

#include "server/device/data_mirror_hooks.h"

namespace qxs::recipe {

class RecipeHooks : public DataMirrorHooks {
public:
};

}  // namespace qxs::recipe
