// A BSTR as UTF-8 text.
#pragma once

#include <string>

#include "platform/base/bstr.h"

namespace qxs {

// A null BSTR reads as "".
inline std::string Utf8(BSTR text) { return kp::bstr::ToUtf8(text); }

}  // namespace qxs
