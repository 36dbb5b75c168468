// Texts for the driver's errors: the short text for error messages and the log line naming it.
#pragma once

#include "platform/base/types.h"

namespace qxs {

// The text for the calling thread's last error, cut to fit the buffer.
void GetDriverErrorText(char* buffer, int size);
// Logs the error's name (nothing without a tag).
void GetDriverErrorName(const char* tag, DWORD error, int slot);

}  // namespace qxs
