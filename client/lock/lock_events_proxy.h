// The _ILockEvents connection point of the root objects, with its two events. Each sink is
// taken with a reference under the object's lock and called outside it.
#pragma once

#include "idl/KavroQx.h"
#include "platform/com/atl/com_variant.h"
#include "platform/com/atl/connection_point.h"
#include "platform/com/automation/dispatch.h"

template <class T>
class CProxy_ILockEvents : public IConnectionPointImpl<T, &DIID__ILockEvents, CComDynamicUnkArray> {
public:
    // dispid 1: every sink gets its own copy of the cookie. What sinks answer is not examined.
    HRESULT Fire__OnRefreshLock(BSTR cookie)
    {
        return FireOne(1, [&](VARIANT& arg) {
            arg.vt = VT_BSTR;
            arg.bstrVal = SysAllocStringLen(cookie, SysStringLen(cookie));
        });
    }

    // dispid 2. Answers the status code of the last connected sink's result, S_OK when none.
    HRESULT Fire_OnLockChanged(LONG isAvailable)
    {
        return FireOne(2, [&](VARIANT& arg) {
            arg.vt = VT_I4;
            arg.lVal = isAvailable;
        });
    }

private:
    template <class MakeArg>
    HRESULT FireOne(DISPID dispid, MakeArg makeArg)
    {
        HRESULT last = S_OK;
        T* pT = static_cast<T*>(this);
        // A sink's call may let go of the last outside reference: the object stays until
        // every sink was called.
        const CComPtr<IUnknown> alive(pT->_GetRawUnknown());
        for (int i = 0;; ++i) {
            pT->Lock();
            int count = this->m_vec.GetSize();
            CComPtr<IUnknown> sink = i < count ? this->m_vec.GetAt(i) : nullptr;
            pT->Unlock();
            if (i >= count) break;
            if (!sink) continue;
            CComVariant arg;
            makeArg(arg);
            CComVariant result;
            DISPPARAMS params{&arg, nullptr, 1, 0};
            last = static_cast<IDispatch*>(sink.p)->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                                           &params, &result, nullptr, nullptr);
        }
        return last;
    }
};
