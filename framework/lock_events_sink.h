// The device's sink on the lock holder's _ILockEvents: the holder's refresh event
// (_OnRefreshLock, dispid 1) restarts the device's lock clock. The sink holds one reference on
// the device and one on the holder's client object; the device deletes it when the lock goes.
#pragma once

#include "idl/KavroQxS.h"
#include "platform/com/atl/disp_event.h"

inline const _ATL_FUNC_INFO kLockRefreshInfo = {CC_STDCALL, VT_EMPTY, 1, {VT_BSTR}};

class CLockEventsSink : public IDispEventSimpleImpl<1, CLockEventsSink, &DIID__ILockEvents> {
public:
    BEGIN_SINK_MAP(CLockEventsSink)
        SINK_ENTRY_INFO(1, DIID__ILockEvents, 1, OnRefreshLock, &kLockRefreshInfo)
    END_SINK_MAP()

    // With both given: holds both and advises on the client's connection point for
    // _ILockEvents. A client without one still gets its lock; refreshes then never arrive.
    CLockEventsSink(IDevice* device, IDeviceClient* client)
    {
        if (!device || !client) return;
        m_pDevice = device;
        m_pClient = client;
        m_pDevice->AddRef();
        m_pClient->AddRef();
        m_hrAdvise = DispEventAdvise(m_pClient);
    }
    ~CLockEventsSink() override
    {
        if (m_pDevice) {
            if (SUCCEEDED(m_hrAdvise)) DispEventUnadvise(m_pClient);
            m_dwEventCookie = kNotAdvised;
        }
        if (m_pClient) m_pClient->Release();
        if (m_pDevice) m_pDevice->Release();
    }

    void OnRefreshLock(BSTR cookie)
    {
        if (m_pDevice) m_pDevice->_OnRefreshLock(cookie);
    }

    IDevice* m_pDevice = nullptr;
    IDeviceClient* m_pClient = nullptr;
    HRESULT m_hrAdvise = E_FAIL;
};
