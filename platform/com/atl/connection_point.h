// Outgoing interfaces of a framework object: IConnectionPointContainerImpl finds the object's
// connection points through its connection point map; each IConnectionPointImpl base keeps
// the advised sinks of one interface in a growable array, m_vec.
//
//   class CThing : ..., public IConnectionPointContainerImpl<CThing>,
//                  public IConnectionPointImpl<CThing, &DIID__IThingEvents> {
//       BEGIN_CONNECTION_POINT_MAP(CThing)
//           CONNECTION_POINT_ENTRY(DIID__IThingEvents)
//       END_CONNECTION_POINT_MAP()
//   };
//
// A fire loop takes each sink under the object's lock with a reference and calls it outside
// the lock, so sinks may advise and unadvise (themselves too) while an event is fired.
//
// A sink of another process is dropped when that process ends (its connection closes): it
// could never be called again, and a server whose clients die would otherwise keep every dead
// one's connection.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/com/atl/com_ptr.h"
#include "platform/com/atl/sink_array.h"
#include "platform/com/runtime/peer_watch.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/ocidl.h"

// Reaches the connection point of one interface among several bases.
template <const IID* piid>
class _ICPLocator {
public:
    virtual IConnectionPoint* _GetConnectionPoint() = 0;

protected:
    ~_ICPLocator() = default;
};

template <class T, const IID* piid, class CDV = CComDynamicUnkArray>
class IConnectionPointImpl : public _ICPLocator<piid> {
public:
    IConnectionPointImpl() : m_point(this) {}
    IConnectionPointImpl(const IConnectionPointImpl&) = delete;
    IConnectionPointImpl& operator=(const IConnectionPointImpl&) = delete;
    ~IConnectionPointImpl()
    {
        {
            std::lock_guard<std::mutex> hold(m_gone->mutex);
            m_gone->impl = nullptr;
        }
        m_watches.clear();
        for (int i = 0; i < m_vec.GetSize(); ++i)
            if (IUnknown* p = m_vec.GetAt(i)) p->Release();
    }

    IConnectionPoint* _GetConnectionPoint() override { return &m_point; }

    CDV m_vec;

private:
    // What a watch of a sink's process reaches the point by; cleared when the point goes.
    struct Gone {
        explicit Gone(IConnectionPointImpl* point) : impl(point) {}
        std::mutex mutex;
        IConnectionPointImpl* impl;
    };

    // Watches `sink` (advised as `cookie`): when its process ends, the sink leaves the array on
    // the object's own apartment, as an Unadvise would; it waits for nothing (reentrancy #23).
    void WatchSink(IUnknown* sink, DWORD cookie)
    {
        std::weak_ptr<Gone> gone = m_gone;
        std::shared_ptr<kp::com::Apartment> home = kp::com::Apartment::Current();
        kp::com::PeerWatch watch(sink, [gone, home, sink, cookie] {
            auto drop = [gone, sink, cookie](HRESULT status) {
                std::shared_ptr<Gone> g = gone.lock();
                if (FAILED(status) || !g) return;
                BOOL removed = FALSE;
                kp::com::PeerWatch ended;  // ended outside the locks, which a running word takes
                {
                    std::lock_guard<std::mutex> hold(g->mutex);
                    if (!g->impl) return;
                    T* owner = static_cast<T*>(g->impl);
                    owner->Lock();
                    removed = g->impl->m_vec.GetUnknown(cookie) == sink && g->impl->m_vec.Remove(cookie);
                    auto it = g->impl->m_watches.find(cookie);
                    if (removed && it != g->impl->m_watches.end()) {
                        ended = std::move(it->second);
                        g->impl->m_watches.erase(it);
                    }
                    owner->Unlock();
                }
                if (removed) sink->Release();
            };
            if (home && home->IsSta()) home->Post(drop);
            else drop(S_OK);
        });
        if (!watch.Watching()) return;
        T* owner = static_cast<T*>(this);
        owner->Lock();
        // A watch left under a reused cookie goes with `watch` at the end, outside the lock.
        if (m_vec.GetUnknown(cookie) == sink) std::swap(m_watches[cookie], watch);
        owner->Unlock();
    }

    std::shared_ptr<Gone> m_gone = std::make_shared<Gone>(this);
    std::map<DWORD, kp::com::PeerWatch> m_watches;  // under the object's lock

    // The connection point's own identity; its references count on the object.
    class Point final : public IConnectionPoint {
    public:
        explicit Point(IConnectionPointImpl* impl) : impl_(impl) {}

        HRESULT QueryInterface(REFIID riid, void** ppv) override
        {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (riid != IID_IUnknown && riid != IID_IConnectionPoint) return E_NOINTERFACE;
            *ppv = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return Owner()->AddRef(); }
        ULONG Release() override { return Owner()->Release(); }

        HRESULT GetConnectionInterface(IID* pIID) override
        {
            if (!pIID) return E_POINTER;
            *pIID = *piid;
            return S_OK;
        }
        HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override
        {
            if (!ppCPC) return E_POINTER;
            *ppCPC = nullptr;
            return Owner()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(ppCPC));
        }
        // The sink must answer the outgoing interface (CONNECT_E_CANNOTCONNECT otherwise).
        HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override
        {
            if (!pdwCookie) return E_POINTER;
            *pdwCookie = 0;
            if (!pUnkSink) return E_POINTER;
            IUnknown* sink = nullptr;
            if (FAILED(pUnkSink->QueryInterface(*piid, reinterpret_cast<void**>(&sink))) || !sink)
                return CONNECT_E_CANNOTCONNECT;
            T* owner = Owner();
            owner->Lock();
            DWORD cookie = impl_->m_vec.Add(sink);
            owner->Unlock();
            if (!cookie) {
                sink->Release();
                return CONNECT_E_ADVISELIMIT;
            }
            *pdwCookie = cookie;
            impl_->WatchSink(sink, cookie);
            return S_OK;
        }
        HRESULT Unadvise(DWORD dwCookie) override
        {
            T* owner = Owner();
            owner->Lock();
            IUnknown* sink = impl_->m_vec.GetUnknown(dwCookie);
            BOOL removed = impl_->m_vec.Remove(dwCookie);
            kp::com::PeerWatch watch;  // ended outside the lock
            if (auto it = impl_->m_watches.find(dwCookie); it != impl_->m_watches.end()) {
                watch = std::move(it->second);
                impl_->m_watches.erase(it);
            }
            owner->Unlock();
            if (!removed) return CONNECT_E_NOCONNECTION;
            sink->Release();  // outside the lock: the sink may call back
            return S_OK;
        }
        HRESULT EnumConnections(IEnumConnections** ppEnum) override
        {
            if (ppEnum) *ppEnum = nullptr;
            return E_NOTIMPL;
        }

    private:
        T* Owner() const { return static_cast<T*>(impl_); }
        IConnectionPointImpl* impl_;
    };

    Point m_point;
};

struct _ATL_CONNMAP_ENTRY {
    const IID* piid;
    IConnectionPoint* (*pfnGet)(void* pThis);
};

template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override
    {
        if (ppEnum) *ppEnum = nullptr;
        return E_NOTIMPL;
    }
    // CONNECT_E_NOCONNECTION when the object has no connection point for riid.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override
    {
        if (!ppCP) return E_POINTER;
        *ppCP = nullptr;
        for (const _ATL_CONNMAP_ENTRY* e = T::GetConnMap(); e->piid; ++e) {
            if (*e->piid != riid) continue;
            IConnectionPoint* cp = e->pfnGet(static_cast<T*>(this));
            cp->AddRef();
            *ppCP = cp;
            return S_OK;
        }
        return CONNECT_E_NOCONNECTION;
    }
};

#define BEGIN_CONNECTION_POINT_MAP(x)                   \
    using _atl_conn_classtype = x;                      \
    static const _ATL_CONNMAP_ENTRY* GetConnMap()       \
    {                                                   \
        static const _ATL_CONNMAP_ENTRY _entries[] = {
#define CONNECTION_POINT_ENTRY(iid)                                                                 \
    {&(iid), [](void* pThis) -> IConnectionPoint* {                                                 \
         return static_cast<_ICPLocator<&(iid)>*>(static_cast<_atl_conn_classtype*>(pThis))        \
             ->_GetConnectionPoint();                                                               \
     }},
#define END_CONNECTION_POINT_MAP() \
    {nullptr, nullptr}};           \
    return _entries;               \
    }

// Advises pUnk on the connection point for iid of the object pUnkCP.
inline HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, DWORD* pdw)
{
    if (!pUnkCP || !pdw) return E_INVALIDARG;
    *pdw = 0;
    CComPtr<IConnectionPointContainer> container;
    HRESULT hr = pUnkCP->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr)) return hr;
    CComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(iid, &point);
    if (FAILED(hr)) return hr;
    return point->Advise(pUnk, pdw);
}

inline HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw)
{
    if (!pUnkCP) return E_INVALIDARG;
    CComPtr<IConnectionPointContainer> container;
    HRESULT hr = pUnkCP->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr)) return hr;
    CComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(iid, &point);
    if (FAILED(hr)) return hr;
    return point->Unadvise(dw);
}
