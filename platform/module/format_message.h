// Message texts from a module's message table, the system's English texts or a given format,
// with the inserts %1 to %99 (strings).
#pragma once

#include <cstdarg>
#include <string>

#include "platform/base/types.h"

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u

extern "C" {
// FROM_HMODULE looks in the table of `source` (null: the program) and, with FROM_SYSTEM as
// well, then among the system texts. Inserts are strings: from `arguments` (a va_list*) or,
// with ARGUMENT_ARRAY, from an array of pointers passed as `arguments`. In the text %n is a
// line break, %0 ends it, %r and %t are CR and TAB, and %x any other character x.
// Returns the characters stored without the terminator. Failures return 0: a message not found
// sets ERROR_MR_MID_NOT_FOUND, a short buffer ERROR_INSUFFICIENT_BUFFER, other flags, missing
// inserts or insert formats ("%1!d!") ERROR_INVALID_PARAMETER.
KP_API DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer,
                            DWORD size, va_list* arguments);
}

namespace kp {
// The system's text for a Win32 code or an HRESULT without its line end; "" when there is none.
KP_API std::string SystemMessageText(DWORD code);
}  // namespace kp
