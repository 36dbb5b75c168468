// Failures in words for the server's own messages.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

// The system's text for a Win32 code or an HRESULT without its line end; "" when there is none.
std::string SystemText(DWORD code);

}  // namespace qxs
