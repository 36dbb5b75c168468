// Descriptions of the error codes: a detail text, else the message-text file KolDeviceMsg.msg
// (string id = low word of the code), else the program's own string table.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace qxs {

// Text `id` of the message-text file; false when the file is missing or lacks a
// non-empty text. Nothing is cached between calls.
bool LoadMessageString(DWORD id, std::string& text);

// Returns the code to return and sets `errorText` to its description. Code 0 gives 0 and
// changes nothing; a code that is not internal comes back unchanged with `errorText` as it
// was; otherwise the published code (high word `publishedHigh`).
HRESULT LoadDeviceErrorText(HRESULT code, std::string_view detail, std::string& errorText, DWORD publishedHigh);

// As LoadDeviceErrorText, after clearing the error text "Connected." left by a connect.
HRESULT MakeDeviceError(HRESULT code, std::string_view detail, std::string& errorText, DWORD publishedHigh);

}  // namespace qxs
