// The error report every client object ends its methods with: internal codes become the
// client library's published codes (0xE010xxxx, same low word) with a description in the
// object's status string, and every failure carries rich error information naming the
// object's class and interface.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/guid.h"
#include "platform/base/types.h"

namespace kavroqx {

// `status` is the object's status string (its lock must be held by the caller). S_OK gives
// S_OK; a code outside 0xE0000000..0xEFFFFFFF comes back unchanged and leaves `status` alone;
// an internal code puts `detail` (or the code's message text, else keeps the old text) into
// `status`. A "Connected." status is emptied in every case.
HRESULT ReportClientError(HRESULT code, std::string_view detail, std::string& status, const CLSID& clsid,
                          const IID& iid);

}  // namespace kavroqx
