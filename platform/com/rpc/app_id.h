// The AppID that groups a class with the others of its server program: it names the server's
// endpoint and holds the server's settings ("LocalService").
#pragma once

#include <string>

#include "platform/base/guid.h"

namespace kp::com {

// HKCR\CLSID\{clsid} value "AppID" in canonical form, else the CLSID itself.
KP_API std::string AppIdOf(REFCLSID clsid);
// A text value of HKCR\<subkey>; false when the key or value is missing or not text.
bool ReadClassesRootText(const std::string& subkey, const char* valueName, std::string& value);

}  // namespace kp::com
