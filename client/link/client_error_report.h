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
// S_OK; an internal code puts `detail` (else the code's message text) into `status`; another
// failure comes back unchanged with `detail` (else the system's text for it) in `status`; a
// success code leaves `status` alone. A failure never keeps an earlier error's text; without a
// text of its own it keeps "Not connected.". A "Connected." status is emptied in every case.
HRESULT ReportClientError(HRESULT code, std::string_view detail, std::string& status, const CLSID& clsid,
                          const IID& iid);

}  // namespace kavroqx
