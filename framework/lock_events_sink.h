// The device's sink on the lock holder's _ILockEvents: the holder's refresh event
// (_OnRefreshLock, dispid 1) restarts the device's lock clock. The sink holds one reference on
// the device and one on the holder's client object; the device retires it when the lock goes.
#pragma once

#include <atomic>
#include <memory>

#include "framework/sink_call_pool.h"
#include "idl/KavroQxS.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/atl/disp_event.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/marshal_stream.h"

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
        Alive().fetch_add(1);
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
        Alive().fetch_sub(1);
    }
    // Sinks of the process not yet deleted (tests wait for a given-up sink's end).
    static std::atomic<int>& Alive()
    {
        static std::atomic<int> count{0};
        return count;
    }

    // Deletes the sink without waiting for the holder, whose process may be stopped: the
    // unadvise, a call into that process, runs on the sink call pool's thread for turns, and
    // the sink is deleted back on this apartment's thread, where late refreshes arrive.
    void Retire()
    {
        std::shared_ptr<kp::com::Apartment> home = kp::com::Apartment::Current();
        IStream* stream = nullptr;
        if (!m_pDevice || FAILED(m_hrAdvise) || !home ||
            FAILED(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, m_pClient, &stream))) {
            delete this;  // nothing to unadvise
            return;
        }
        CSinkCallPool::Instance().RunInTurn([this, stream, home] {
            CComPtr<IUnknown> client;
            if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, IID_IUnknown, reinterpret_cast<void**>(&client))))
                DispEventUnadvise(client);
            m_hrAdvise = E_FAIL;
            m_dwEventCookie = kNotAdvised;
            client.Release();
            // An apartment closed meanwhile runs nothing any more: the sink goes where it is.
            if (!home->IsSta() || !home->Post([this](HRESULT) { delete this; })) delete this;
        });
    }

    void OnRefreshLock(BSTR cookie)
    {
        if (m_pDevice) m_pDevice->_OnRefreshLock(cookie);
    }

    IDevice* m_pDevice = nullptr;
    IDeviceClient* m_pClient = nullptr;
    HRESULT m_hrAdvise = E_FAIL;
};
