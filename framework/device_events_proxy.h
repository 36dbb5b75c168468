// The connection points of the server's event interfaces: _IDeviceEvents on a device,
// _IDevicesEvents on a device collection (which is never fired).
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "idl/KavroQxS.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/com_variant.h"
#include "platform/com/atl/connection_point.h"
#include "platform/com/automation/dispatch.h"
#include "platform/com/runtime/proxy_manager.h"
#include "framework/sink_text_delivery.h"

template <class T>
class CProxy_IDeviceEvents : public IConnectionPointImpl<T, &DIID__IDeviceEvents, CComDynamicUnkArray> {
public:
    CProxy_IDeviceEvents() = default;
    CProxy_IDeviceEvents(const CProxy_IDeviceEvents&) = delete;
    CProxy_IDeviceEvents& operator=(const CProxy_IDeviceEvents&) = delete;
    ~CProxy_IDeviceEvents()
    {
        for (auto& [sink, queue] : m_queues) queue->Close();
    }

    // OnStatusChanged (dispid 1) to every connected sink, without waiting for any sink behind
    // a proxy (another client's process, another apartment): each of those gets the text
    // queued, and is called with it once it answered the texts fired before
    // (sink_text_delivery.h), so a slow or stopped client holds up nobody but itself. Sinks of
    // this apartment's own objects are called here. Each sink is taken under the object's
    // lock and called outside it; sinks may come and go meanwhile.
    // Answers the status code that the last sink called here put in the result, 0 when none did.
    // No wait here serves calls (reentrancy #7).
    HRESULT Fire_OnStatusChanged(BSTR text)
    {
        T* pT = static_cast<T*>(this);
        // A sink called here may drop the last reference to the object: it stays until the end.
        const CComPtr<IUnknown> alive(pT->_GetRawUnknown());
        std::vector<CComPtr<IUnknown>> here;  // sinks of this apartment, called on this thread
        HRESULT failed = S_OK;
        {
            // One firing at a time queues, so every sink's queue has the texts in one order.
            std::lock_guard<std::mutex> hold(m_queuesLock);
            std::vector<IUnknown*> connected;
            const int nConnections = this->m_vec.GetSize();
            for (int i = 0; i < nConnections; ++i) {
                pT->Lock();
                CComPtr<IUnknown> sink = this->m_vec.GetAt(i);
                pT->Unlock();
                if (!sink) continue;
                connected.push_back(sink.p);
                std::shared_ptr<kp::com::Channel> channel;
                uint64_t oid = 0;
                if (!kp::com::ProxyTarget(sink, &channel, &oid)) {
                    here.push_back(sink);
                    continue;
                }
                std::shared_ptr<CSinkTextQueue>& queue = m_queues[sink.p];
                if (!queue) queue = std::make_shared<CSinkTextQueue>(m_nMaxQueuedTexts);
                if (!queue->Push(queue, sink, text)) failed = E_OUTOFMEMORY;
            }
            // An unadvised sink hears nothing more. A queue outlives its sink's advice only up
            // to here: while it holds the sink, no other sink can come at its address.
            std::erase_if(m_queues, [&](auto& entry) {
                if (std::find(connected.begin(), connected.end(), entry.first) != connected.end()) return false;
                entry.second->Close();
                return true;
            });
        }
        HRESULT last = S_OK;
        for (const CComPtr<IUnknown>& sink : here) {
            BSTR copy = SysAllocStringLen(text, SysStringLen(text));
            if (!copy && SysStringLen(text) > 0) return E_OUTOFMEMORY;
            last = CallSink(sink, copy);
        }
        return FAILED(failed) ? failed : last;
    }

    // How many texts a sink that falls behind keeps waiting (tests make it small); for the
    // sinks advised from here on.
    void SetMaxQueuedTexts(size_t texts) { m_nMaxQueuedTexts = texts; }
    // Texts dropped so far for the sinks still connected (tests).
    uint64_t DroppedTexts()
    {
        std::lock_guard<std::mutex> hold(m_queuesLock);
        uint64_t dropped = 0;
        for (auto& [sink, queue] : m_queues) dropped += queue->Dropped();
        return dropped;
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
        return result.vt == VT_ERROR || result.vt == VT_I4 ? result.scode : S_OK;
    }

    std::mutex m_queuesLock;
    std::map<IUnknown*, std::shared_ptr<CSinkTextQueue>> m_queues;  // sinks behind proxies
    size_t m_nMaxQueuedTexts = CSinkTextQueue::kMaxTexts;
};

template <class T>
class CProxy_IDevicesEvents : public IConnectionPointImpl<T, &DIID__IDevicesEvents, CComDynamicUnkArray> {};
