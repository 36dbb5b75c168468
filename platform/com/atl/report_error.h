// AtlReportError: sets the thread's error information for a failure of a framework class.
// GUID = iid, source = the ProgID the module's object map gives the class (empty when the
// class is not mapped), description = the text, no help file, help context 0. Returns hRes,
// or DISP_E_EXCEPTION when hRes is 0.
#pragma once

#include <string>

#include "platform/base/text.h"
#include "platform/com/atl/com_module.h"

namespace kp::atl {
// `source` UTF-8 or null.
KP_API void SetErrorInfoFor(const IID& iid, const char* source, LPCOLESTR description);
}  // namespace kp::atl

inline HRESULT AtlReportError(const CLSID& clsid, LPCOLESTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0)
{
    std::string progId;
    bool known = _pAtlModule && _pAtlModule->FindProgID(clsid, progId);
    kp::atl::SetErrorInfoFor(iid, known ? progId.c_str() : nullptr, lpszDesc);
    return hRes == 0 ? DISP_E_EXCEPTION : hRes;
}

// The text in the ANSI code page (UTF-8 here).
inline HRESULT AtlReportError(const CLSID& clsid, LPCSTR lpszDesc, const IID& iid = GUID_NULL, HRESULT hRes = 0)
{
    std::u16string text = kp::text::ToUtf16(lpszDesc ? lpszDesc : "");
    return AtlReportError(clsid, text.c_str(), iid, hRes);
}
