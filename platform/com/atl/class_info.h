// Class information and property pages of a framework class.
#pragma once

#include "platform/com/runtime/ocidl.h"

// GetGUID answers the default source interface; the class's own type information is not
// offered (GetClassInfo: E_NOTIMPL).
template <const CLSID* pcoclsid, const IID* psrcid, const GUID* plibid = &GUID_NULL, WORD wMajor = 1, WORD wMinor = 0>
class IProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    HRESULT GetClassInfo(ITypeInfo** pptinfo) override
    {
        if (!pptinfo) return E_POINTER;
        *pptinfo = nullptr;
        return E_NOTIMPL;
    }
    // GUIDKIND_DEFAULT_SOURCE_DISP_IID only; any other kind gives GUID_NULL and E_INVALIDARG.
    HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) override
    {
        if (!pGUID) return E_POINTER;
        if (dwGuidKind == GUIDKIND_DEFAULT_SOURCE_DISP_IID && psrcid) {
            *pGUID = *psrcid;
            return S_OK;
        }
        *pGUID = GUID_NULL;
        return E_INVALIDARG;
    }
};

// The classes have no property pages: an empty list and E_NOTIMPL.
template <class T>
class ISpecifyPropertyPagesImpl : public ISpecifyPropertyPages {
public:
    HRESULT GetPages(CAUUID* pPages) override
    {
        if (!pPages) return E_POINTER;
        pPages->cElems = 0;
        pPages->pElems = nullptr;
        return E_NOTIMPL;
    }
};
