// Rich error information: each thread has one slot holding the IErrorInfo of the last
// failure that was reported, which the caller takes out after a failed call.
#pragma once

#include "platform/base/errors.h"
#include "platform/com/runtime/unknwn.h"

struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* pGUID) = 0;
    virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
    virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
    virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* pdwHelpContext) = 0;

protected:
    ~IErrorInfo() = default;
};
KP_DECLARE_IID(IErrorInfo, "1CF2B120-547D-101B-8E65-08002B2BD119");

struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID rguid) = 0;
    virtual HRESULT SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};
KP_DECLARE_IID(ICreateErrorInfo, "22F03340-547D-101B-8E65-08002B2BD119");

struct ISupportErrorInfo : IUnknown {
    // S_OK when the object sets error information for failures of that interface.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};
KP_DECLARE_IID(ISupportErrorInfo, "DF0B3D60-548F-101B-8E65-08002B2BD119");

extern "C" {
// A new, empty error object (one reference) that also answers IErrorInfo.
KP_API HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// Replaces the thread's error object (AddRef'd; the old one is released); null clears it.
// dwReserved must be 0.
KP_API HRESULT SetErrorInfo(DWORD dwReserved, IErrorInfo* perrinfo);
// Takes the thread's error object out of the slot: the caller owns the reference and the
// slot is empty afterwards. S_FALSE and null when there is none.
KP_API HRESULT GetErrorInfo(DWORD dwReserved, IErrorInfo** pperrinfo);
}
