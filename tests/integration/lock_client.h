// A lock client of the server's device, as a client process holds it: IDeviceClient with the
// _ILockEvents connection point, on which the device advises its refresh sink. Nothing else
// of the client object works.
#pragma once

#include "idl/KavroQxS.h"
#include "platform/com/atl/atlcom.h"
#include "tests/support/device_client_stub.h"

namespace kp::testing {

class CLockClient : public CComObjectRootEx<CComMultiThreadModel>,
                    public kp::testing::DispatchDeviceClientStub,
                    public IConnectionPointContainerImpl<CLockClient>,
                    public IConnectionPointImpl<CLockClient, &DIID__ILockEvents> {
public:
    BEGIN_COM_MAP(CLockClient)
        COM_INTERFACE_ENTRY(IDeviceClient)
        COM_INTERFACE_ENTRY(_IDeviceLink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CLockClient)
        CONNECTION_POINT_ENTRY(DIID__ILockEvents)
    END_CONNECTION_POINT_MAP()

    // _OnRefreshLock (dispid 1) with `cookie` to every advised sink; how many there were.
    int FireRefresh(BSTR cookie)
    {
        int sinks = 0;
        for (int i = 0; i < m_vec.GetSize(); ++i) {
            Lock();
            CComPtr<IUnknown> sink = m_vec.GetAt(i);
            Unlock();
            if (!sink) continue;
            ++sinks;
            VARIANT arg;
            VariantInit(&arg);
            arg.vt = VT_BSTR;
            arg.bstrVal = cookie;
            DISPPARAMS params{&arg, nullptr, 1, 0};
            static_cast<IDispatch*>(sink.p)->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                                    nullptr);
        }
        return sinks;
    }
};

// A new client object holding one reference.
inline IDeviceClient* NewLockClient(CComObject<CLockClient>** object = nullptr)
{
    CComObject<CLockClient>* created = nullptr;
    if (FAILED(CComObject<CLockClient>::CreateInstance(&created))) return nullptr;
    created->AddRef();
    if (object) *object = created;
    return created;
}

}  // namespace kp::testing
