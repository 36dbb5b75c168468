// Why a library could not be loaded: no such file, or a file the loader refuses (with the
// loader's reason), so "not found" never stands for "not a library".
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp::regsvr {

// After LoadLibraryA(`library`) failed with `error`: the sentence to show.
std::string DescribeLoadFailure(const std::string& library, DWORD error);

}  // namespace kp::regsvr
