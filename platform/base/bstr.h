// BSTR: length-prefixed, terminated char16_t strings. A null BSTR and an empty one are
// different values; embedded zeros are kept. All allocation happens inside the runtime, so a
// BSTR made by one module may be freed by another.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

extern "C" {
// Null source gives null (like the platform); failure returns null with the last error set.
KP_API BSTR SysAllocString(const OLECHAR* text);
// A null source gives `length` characters of zeros, still terminated.
KP_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
KP_API void SysFreeString(BSTR bstr);
KP_API UINT SysStringLen(BSTR bstr);
KP_API UINT SysStringByteLen(BSTR bstr);
// Replace *bstr with a copy of text (which may point into *bstr). FALSE and *bstr untouched
// on failure. A null text gives an empty string.
KP_API INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
// A null text keeps the old characters up to the new length; the rest is zeros.
KP_API INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length);
}

namespace kp::bstr {
// UTF-8 to a new BSTR (empty text gives an empty BSTR, not null).
KP_API BSTR FromUtf8(std::string_view utf8);
// A null BSTR reads as "".
KP_API std::string ToUtf8(BSTR bstr);
}  // namespace kp::bstr
