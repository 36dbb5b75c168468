// Why the simulator library could not be loaded, for the server's log: without it the
// simulator slot only answers "could not be sent", which names no cause.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

// The file that was looked for and the loader's reason, after LoadLibraryA of `name` failed
// with `error`.
std::string DescribeLoadFailure(const char* name, DWORD error);

}  // namespace qxs
