// Rebuilds bytes of a status page from the reply of one status "get" command ("29A0",
// "29AB", "1CB0,1", ...), so the device has page values the status thread did not give it.
#pragma once

#include <string_view>

#include "platform/base/types.h"

namespace qxs {

// Packs up to four comma-separated numbers of `reply` into `image` (64 bytes) by the code
// at the start of `command`. Commands without a row change nothing.
void PackStatusCode(std::string_view command, std::string_view reply, BYTE* image);

}  // namespace qxs
