#include "server/recipes/recipe_hooks.h"

#include "server/device/kavro_qx_device.h"
#include "server/recipes/recipe_abort.h"
#include "server/recipes/recipe_engine.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/device_requests.h"
#include "server/recipes/recipe_guards.h"
#include "server/recipes/recipe_run.h"
#include "server/send_path/send_path.h"

namespace qxs::recipe {


}  // namespace qxs::recipe
