// Registering the system: the server program registers itself ("/RegServer"), then the
// registration tool registers the client library. The server, the tool and the library are
// taken from the helper's own folder, then InstallBin (the server also from PATH), never from
// the current directory, so nothing planted there runs with the installer's rights.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp::qxreg {

// Runs both steps, each to its end, even when the first fails. S_OK when both succeeded, else
// the first failure: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a program or library that
// is not found, SELFREG_E_CLASS for a non-zero exit or a death by a signal.
HRESULT RegisterSystem(const std::string& helperFolder);

}  // namespace kp::qxreg
