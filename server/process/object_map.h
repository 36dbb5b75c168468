// The server's four classes, in registration order, each with its registry script.
#pragma once

#include "platform/com/atl/com_module.h"

namespace qxs {

_ATL_OBJMAP_ENTRY* ServerObjectMap();

}  // namespace qxs
