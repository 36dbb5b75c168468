// A device with the lock of IDeviceImpl and a lock client of its own process, with hooks that
// serve another call at the points where the device waits, for the tests of the lock.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/device_impl.h"
#include "idl/KavroQxS.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/atlcom.h"
#include "platform/kernel/kernel.h"
#include "platform/user/messages.h"
#include "tests/support/device_client_stub.h"

namespace kp::testing {

class CFwLockDevice : public CComObjectRootEx<CComMultiThreadModel>,
                      public IConnectionPointContainerImpl<CFwLockDevice>,
                      public IDeviceImpl<CFwLockDevice, IDevice, &IID_IDevice, &LIBID_KAVROQXSLib> {
public:
    BEGIN_COM_MAP(CFwLockDevice)
        COM_INTERFACE_ENTRY(IDevice)
        COM_INTERFACE_ENTRY(IPort)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CFwLockDevice)
        CONNECTION_POINT_ENTRY(DIID__IDeviceEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT get_Address(BSTR*) override { return E_NOTIMPL; }
    HRESULT Connect() override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    HRESULT get_Connected(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Connected(LONG) override { return E_NOTIMPL; }
    HRESULT _LockPort() override { return E_NOTIMPL; }
    HRESULT _UnlockPort() override { return E_NOTIMPL; }
    HRESULT get_LastResponse(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetStringData(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetStatusData(BSTR, BSTR, EnumStatus*) override { return E_NOTIMPL; }
    HRESULT GetLongData(BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT SendStringData(BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT SendStatusData(BSTR, BSTR, EnumStatus) override { return E_NOTIMPL; }
    HRESULT SendLongData(BSTR, BSTR, LONG) override { return E_NOTIMPL; }

    HRESULT Fire_OnStatusChanged(BSTR text) override
    {
        texts.push_back(kp::bstr::ToUtf8(text));
        if (onText) onText(texts.back());
        return S_OK;
    }
    HRESULT ReportError(HRESULT code, const char*) override { return code; }
    HRESULT _OnTimer() override
    {
        if (auto hook = std::exchange(onTick, nullptr)) hook();
        return IDeviceImpl::_OnTimer();
    }
    // A lock call runs `onLockCall` first and holds with `client` in place of the caller's.
    HRESULT _LockDevice(BSTR cookie, IDeviceClient* caller) override
    {
        if (auto hook = std::exchange(onLockCall, nullptr)) hook();
        return IDeviceImpl::_LockDevice(cookie, client ? client.p : caller);
    }

    std::function<void()> onTick;
    std::function<void()> onLockCall;
    CComPtr<IDeviceClient> client;
    std::function<void(const std::string&)> onText;  // a call served while the text is fired

    std::vector<std::string> texts;
};

// A lock client whose _ILockEvents connection point runs `onUnadvise` when a sink leaves it,
// the way another client's call is served while the device waits on this client's process.
class CNestingClient : public CComObjectRootEx<CComSingleThreadModel>,
                       public kp::testing::DispatchDeviceClientStub,
                       public IConnectionPointContainer,
                       public IConnectionPoint {
public:
    BEGIN_COM_MAP(CNestingClient)
        COM_INTERFACE_ENTRY(IDeviceClient)
        COM_INTERFACE_ENTRY(_IDeviceLink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IConnectionPoint)  // its point travels to other apartments
    END_COM_MAP()

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override
    {
        *ppCP = nullptr;
        if (riid != DIID__ILockEvents) return CONNECT_E_NOCONNECTION;
        *ppCP = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }

    HRESULT GetConnectionInterface(IID* pIID) override { return *pIID = DIID__ILockEvents, S_OK; }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override
    {
        *ppCPC = this;
        AddRef();
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        sink->AddRef();
        sinks.push_back(sink);
        *cookie = DWORD(sinks.size());
        if (auto nested = std::exchange(onAdvise, nullptr)) nested();
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        if (cookie == 0 || cookie > sinks.size() || !sinks[cookie - 1]) return CONNECT_E_NOCONNECTION;
        IUnknown* sink = std::exchange(sinks[cookie - 1], nullptr);
        if (auto nested = std::exchange(onUnadvise, nullptr)) nested();
        sink->Release();
        return S_OK;
    }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    int Advised() const { return int(std::count_if(sinks.begin(), sinks.end(), [](IUnknown* s) { return s; })); }

    std::vector<IUnknown*> sinks;
    std::function<void()> onAdvise;
    std::function<void()> onUnadvise;
};

// Runs this thread's messages until `done` (30 s at most, so a fault fails instead of hanging).
inline bool PumpUntil(const std::function<bool()>& done)
{
    const ULONGLONG start = GetTickCount64();
    while (!done() && GetTickCount64() - start < 30000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(1);
    }
    return done();
}

}  // namespace kp::testing
