// The parameter objects' error report: the text of a result code from the client library's
// message table, else the system's, else "Unknown error %#x\n"; published as the thread's
// error information for IKolParameter.
#pragma once

#include <string>

#include "platform/base/guid.h"

// The class identifier parameter errors name as their source.
inline constexpr GUID CLSID_KolParamMember = {0x2239D112, 0x807D, 0x4E27, {0x93, 0x76, 0x25, 0xE6, 0x5A, 0x63, 0xC3, 0xAF}};

// The description of a result code (UTF-8).
std::string ParamErrorText(HRESULT hr);
// Sets the error information for hr and returns hr.
HRESULT ReportParamError(HRESULT hr);
