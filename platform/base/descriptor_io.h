// Whole reads and writes on a file descriptor, retried after interruptions.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/types.h"

namespace kp {
// Writes every byte; 0 or the errno of the failure.
KP_API int WriteAll(int fd, const void* data, size_t size);
// Appends everything up to the end of the file to `out`; 0 or the errno of the failure.
KP_API int ReadAll(int fd, std::string& out);
}  // namespace kp
