// The error codes of the server and the client library. The published ones are
// EnumKavroQxSError of the type library; inside the server a failure is first the internal code
// 0xE000xxxx with the same low word, and only an error report turns it into the published code.
// framework/errors/ stands on the platform and the type library only.
#pragma once

#include <string_view>

#include "idl/KavroQxS.h"
#include "platform/base/types.h"

namespace qxs {

// High word of the codes of the microscope device, the laser device and the laser collection.
inline constexpr DWORD kPublishedHighWord = 0xE0110000u;
inline constexpr DWORD kInternalHighWord = 0xE0000000u;

// Returned as it is when a lock timer cannot start its thread.
inline constexpr HRESULT kLockTimerThreadFailed = HRESULT(0xE00004DCu);

// The internal code of a published one.
constexpr HRESULT Internal(EnumKavroQxSError published)
{
    return HRESULT(kInternalHighWord | (DWORD(published) & 0xFFFFu));
}

// Only codes 0xE0000000 to 0xEFFFFFFF are looked up and translated.
constexpr bool IsInternalCode(HRESULT code) { return (DWORD(code) & 0xF0000000u) == 0xE0000000u; }

// The published code: the high word with the low word sign-extended from 16 bits.
constexpr HRESULT PublishedCode(HRESULT code, DWORD highWord)
{
    return HRESULT(highWord | DWORD(int32_t(int16_t(WORD(DWORD(code) & 0xFFFFu)))));
}

// The internal code for a controller error number given as decimal text: 1 to 7 have
// codes of their own, anything else (or a text without a number) is a device error.
HRESULT ControllerErrorCode(std::string_view number);

}  // namespace qxs
