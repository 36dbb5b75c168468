// The members of IDeviceClient that a fake lock client never serves: each answers E_NOTIMPL.
// Base is IDeviceClient or an implementation of its IDispatch.
#pragma once

#include "idl/KavroQxS.h"
#include "platform/com/atl/atlcom.h"

namespace kp::testing {

template <class Base>
class DeviceClientStub : public Base {
public:
    HRESULT get__LockCookie(BSTR*) override { return E_NOTIMPL; }
    HRESULT put__LockCookie(BSTR) override { return E_NOTIMPL; }
    HRESULT _OnStatusChanged(BSTR) override { return E_NOTIMPL; }
    HRESULT get__Device(IDevice**) override { return E_NOTIMPL; }
    HRESULT put__Device(IDevice*) override { return E_NOTIMPL; }
    HRESULT LockDevice(double) override { return E_NOTIMPL; }
    HRESULT UnlockDevice() override { return E_NOTIMPL; }
    HRESULT _OnTimer() override { return E_NOTIMPL; }
};

// With the IDispatch of the type library, for a framework object's interface map.
using DispatchDeviceClientStub = DeviceClientStub<IDispatchImpl<IDeviceClient, &IID_IDeviceClient, &LIBID_KAVROQXSLib>>;

}  // namespace kp::testing
