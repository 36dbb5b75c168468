// The connection points of the server's event interfaces: _IDeviceEvents on a device,
// _IDevicesEvents on a device collection (which is never fired).
#pragma once

#include "idl/KavroQxS.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/com_variant.h"
#include "platform/com/atl/connection_point.h"
#include "platform/com/automation/dispatch.h"

template <class T>
class CProxy_IDeviceEvents : public IConnectionPointImpl<T, &DIID__IDeviceEvents, CComDynamicUnkArray> {
public:
    // OnStatusChanged (dispid 1) to every connected sink. Each sink is taken under the object's
    // lock and called outside it; sinks may come and go meanwhile. Answers the status code
    // that the last sink put in the result, 0 when none did.
    HRESULT Fire_OnStatusChanged(BSTR text)
    {
        CComVariant arg;
        CComVariant result;
        T* pT = static_cast<T*>(this);
        int nConnections = this->m_vec.GetSize();
        for (int i = 0; i < nConnections; ++i) {
            pT->Lock();
            CComPtr<IUnknown> sink = this->m_vec.GetAt(i);
            pT->Unlock();
            if (!sink) continue;
            VariantClear(&arg);
            VariantClear(&result);
            arg.vt = VT_BSTR;
            arg.bstrVal = SysAllocStringLen(text, SysStringLen(text));
            if (!arg.bstrVal && SysStringLen(text) > 0) {
                arg.vt = VT_ERROR;
                arg.scode = E_OUTOFMEMORY;
                return E_OUTOFMEMORY;
            }
            DISPPARAMS params{&arg, nullptr, 1, 0};
            static_cast<IDispatch*>(sink.p)->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                                   nullptr, nullptr);
        }
        return result.vt == VT_ERROR || result.vt == VT_I4 ? result.scode : S_OK;
    }
};

template <class T>
class CProxy_IDevicesEvents : public IConnectionPointImpl<T, &DIID__IDevicesEvents, CComDynamicUnkArray> {};
