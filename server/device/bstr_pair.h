// The (lock cookie, command) pairs that the device's own requests build and free.
#pragma once

#include "platform/base/types.h"

namespace qxs {

// Frees both and sets both to null.
void FreeBstrPair(BSTR& first, BSTR& second);

}  // namespace qxs
