// The connection points of the server's event interfaces: _IDeviceEvents on a device,
// _IDevicesEvents on a device collection (which is never fired).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "idl/KavroQxS.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/com_variant.h"
#include "platform/com/atl/connection_point.h"
#include "platform/com/automation/dispatch.h"
#include "platform/com/runtime/proxy_manager.h"
#include "framework/sink_call_pool.h"

template <class T>
class CProxy_IDeviceEvents : public IConnectionPointImpl<T, &DIID__IDeviceEvents, CComDynamicUnkArray> {
public:
    // OnStatusChanged (dispid 1) to every connected sink. Each sink is taken under the object's
    // lock and called outside it; sinks may come and go meanwhile. Sinks of other processes get
    // their calls written by this thread, all together, before it waits for any answer;
    // other proxies are called all at once from the sink call pool; the sinks of this process
    // are called here. The answers are collected while this thread serves its apartment. A
    // firing first waits for the calls of an earlier one still in flight (one nested in its
    // wait), so every client gets the texts in the order fired.
    // Answers the status code that the last sink put in the result, 0 when none did.
    HRESULT Fire_OnStatusChanged(BSTR text)
    {
        T* pT = static_cast<T*>(this);
        // The wait below serves incoming calls, among them a client's release of its last
        // reference: the object stays until the firing is over.
        const CComPtr<IUnknown> alive(pT->_GetRawUnknown());
        const auto batch = std::make_shared<CSinkCallBatch>();
        std::shared_ptr<CSinkCallBatch> earlier;
        for (;;) {
            std::shared_ptr<CSinkCallBatch> busy;
            {
                std::lock_guard<std::mutex> hold(m_firingLock);
                if (!m_pFiring || m_pFiring->Done()) {
                    earlier = m_pFiring;
                    m_pFiring = batch;
                    break;
                }
                busy = m_pFiring;
            }
            busy->Wait();
        }
        const int nConnections = this->m_vec.GetSize();
        auto results = std::make_shared<std::vector<HRESULT>>(size_t(nConnections > 0 ? nConnections : 0), S_OK);
        struct Local {
            int index;
            CComPtr<IUnknown> sink;
            BSTR text;
        };
        std::vector<Local> here;  // sinks of this process, called on this thread
        struct Remote {
            int index;
            int call;
        };
        std::vector<Remote> remote;  // sinks of other processes, whose calls are written
        int last = -1;
        HRESULT failed = S_OK;
        for (int i = 0; i < nConnections; ++i) {
            pT->Lock();
            CComPtr<IUnknown> sink = this->m_vec.GetAt(i);
            pT->Unlock();
            if (!sink) continue;
            last = i;
            {
                // The text is written into the request here and now: no copy is needed.
                VARIANT arg;
                arg.vt = VT_BSTR;
                arg.bstrVal = text;
                DISPPARAMS params{&arg, nullptr, 1, 0};
                const int call = batch->Begin(static_cast<IDispatch*>(sink.p), 1, &params);
                if (call >= 0) {
                    remote.push_back({i, call});
                    continue;
                }
            }
            BSTR copy = SysAllocStringLen(text, SysStringLen(text));
            if (!copy && SysStringLen(text) > 0) {
                failed = E_OUTOFMEMORY;
                break;
            }
            std::shared_ptr<kp::com::Channel> channel;
            uint64_t oid = 0;
            if (kp::com::ProxyTarget(sink, &channel, &oid))
                batch->Add([sink, copy, results, i] { (*results)[size_t(i)] = CallSink(sink, copy); });
            else
                here.push_back({i, sink, copy});
        }
        batch->Start();
        for (Local& local : here) (*results)[size_t(local.index)] = CallSink(local.sink, local.text);
        batch->WaitOwn();
        for (const Remote& r : remote) {
            CComVariant result;
            batch->RemoteResult(r.call, &result);
            (*results)[size_t(r.index)] = ResultCode(result);
        }
        {
            std::lock_guard<std::mutex> hold(m_firingLock);
            if (m_pFiring == batch) m_pFiring = earlier;
        }
        if (FAILED(failed)) return failed;
        return last >= 0 ? (*results)[size_t(last)] : S_OK;
    }

private:
    // One call of a sink with `text`, which it frees; the status code the sink put in the result.
    static HRESULT CallSink(IUnknown* sink, BSTR text)
    {
        CComVariant arg;
        CComVariant result;
        arg.vt = VT_BSTR;
        arg.bstrVal = text;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        static_cast<IDispatch*>(sink)->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                              nullptr, nullptr);
        return ResultCode(result);
    }
    static HRESULT ResultCode(const VARIANT& result)
    {
        return result.vt == VT_ERROR || result.vt == VT_I4 ? result.scode : S_OK;
    }

    std::mutex m_firingLock;
    std::shared_ptr<CSinkCallBatch> m_pFiring;  // the calls of the latest firing
};

template <class T>
class CProxy_IDevicesEvents : public IConnectionPointImpl<T, &DIID__IDevicesEvents, CComDynamicUnkArray> {};
