#include "platform/com/rpc/class_registration.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/debug.h"
#include "platform/com/rpc/app_id.h"
#include "platform/com/rpc/incoming_frames.h"
#include "platform/com/rpc/server_trace.h"
#include "platform/com/rpc/worker_pool.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/request_server.h"
#include "platform/rpc/listener.h"

namespace kp::com {
namespace {

constexpr auto kRegistrationWait = std::chrono::seconds(30);

struct ClassEntry {
    CLSID clsid;
    IUnknown* factory;  // one reference while registered
    std::shared_ptr<Apartment> apartment;
    std::string appId;
    DWORD cookie;
};

struct Endpoint {
    std::unique_ptr<rpc::Listener> listener;
    int classes = 0;
};

struct Registrations {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ClassEntry> classes;
    std::map<std::string, Endpoint> endpoints;
    DWORD nextCookie = 1;
    bool stopping = false;   // a class was revoked: the server is on its way out
    bool suspended = false;  // no activation is served any more
};

Registrations& Regs()
{
    static Registrations* r = new Registrations;  // immortal
    return *r;
}

void ReplyActivation(const std::shared_ptr<ProcessChannel>& channel, uint64_t sequence, HRESULT hr, IUnknown* object,
                     REFIID iid)
{
    FrameWriter w;
    w.U32(uint32_t(hr));
    if (SUCCEEDED(hr)) {
        HRESULT written = channel->WriteObjRef(w, object, iid);
        if (FAILED(written)) {
            FrameWriter failed;
            failed.U32(uint32_t(written));
            SendReply(channel->Connection(), sequence, failed.Bytes());
            return;
        }
    }
    SendReply(channel->Connection(), sequence, w.Bytes());
}

bool Suspended()
{
    Registrations& r = Regs();
    std::lock_guard lock(r.mutex);
    return r.suspended;
}

// On the apartment that registered the class (or a pool thread for the MTA).
void CreateForPeer(const std::shared_ptr<ProcessChannel>& channel, uint64_t sequence, IUnknown* factory, REFIID iid)
{
    // Queued before the process decided to stop and run after (a modal wait serves queued
    // calls ahead of the quit): the object would die with the process.
    if (Suspended()) {
        ReplyActivation(channel, sequence, CO_E_SERVER_STOPPING, nullptr, iid);
        return;
    }
    IClassFactory* cf = nullptr;
    HRESULT hr = factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&cf));
    IUnknown* object = nullptr;
    if (SUCCEEDED(hr)) {
        try {
            hr = cf->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
        } catch (...) {
            hr = ServerFault("IClassFactory", "CreateInstance");
            object = nullptr;  // whatever it left half made is not ours to release
        }
        cf->Release();
        if (SUCCEEDED(hr) && !object) hr = E_NOINTERFACE;
    }
    ReplyActivation(channel, sequence, hr, object, iid);
    if (object) object->Release();  // the export table holds it for the peer now
}

}  // namespace

IUnknown* FindRegisteredClassObject(REFCLSID clsid)
{
    Registrations& r = Regs();
    std::lock_guard lock(r.mutex);
    for (ClassEntry& e : r.classes)
        if (e.clsid == clsid) {
            e.factory->AddRef();
            return e.factory;
        }
    return nullptr;
}

void ServeActivation(const std::shared_ptr<ProcessChannel>& channel, rpc::Frame&& frame)
{
    FrameReader in(frame.payload);
    CLSID clsid{};
    IID iid{};
    uint64_t sequence = frame.sequence;
    if (!in.Guid(clsid) || !in.Guid(iid) || !in.AtEnd()) {
        ReplyActivation(channel, sequence, RPC_E_INVALID_DATAPACKET, nullptr, iid);
        return;
    }
    // Waiting for the class may take long: never on the I/O thread. The factory is touched
    // only on its own apartment (its count may be single-threaded).
    RunOnPool([channel, sequence, clsid, iid] {
        Registrations& r = Regs();
        bool found = false;
        std::shared_ptr<Apartment> apartment;
        std::unique_lock lock(r.mutex);
        r.changed.wait_for(lock, kRegistrationWait, [&] {
            if (r.suspended) return true;
            for (ClassEntry& e : r.classes)
                if (e.clsid == clsid) {
                    found = true;
                    apartment = e.apartment;
                    return true;
                }
            return r.stopping;
        });
        if (r.suspended || !found) {
            HRESULT hr = r.suspended || r.stopping ? CO_E_SERVER_STOPPING : CO_E_SERVER_EXEC_FAILURE;
            lock.unlock();
            ReplyActivation(channel, sequence, hr, nullptr, iid);
            return;
        }
        if (!apartment->IsSta()) {
            lock.unlock();
            IUnknown* factory = FindRegisteredClassObject(clsid);
            if (!factory) {
                ReplyActivation(channel, sequence, CO_E_SERVER_STOPPING, nullptr, iid);
                return;
            }
            CreateForPeer(channel, sequence, factory, iid);
            factory->Release();
            return;
        }
        // Posted under the lock: a stop decided after this queues its quit behind it, so the
        // apartment still runs it (and refuses it) in its message loop.
        bool posted = apartment->Post([channel, sequence, clsid, iid](HRESULT status) {
            IUnknown* factory = SUCCEEDED(status) ? FindRegisteredClassObject(clsid) : nullptr;
            if (!factory) {
                // Revoked meanwhile: the server is on its way out.
                ReplyActivation(channel, sequence, CO_E_SERVER_STOPPING, nullptr, iid);
                return;
            }
            CreateForPeer(channel, sequence, factory, iid);
            factory->Release();
        });
        lock.unlock();
        if (!posted) ReplyActivation(channel, sequence, CO_E_SERVER_STOPPING, nullptr, iid);
    });
}

}  // namespace kp::com

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, DWORD* lpdwRegister)
{
    using namespace kp::com;
    if (!pUnk || !lpdwRegister) return E_INVALIDARG;
    *lpdwRegister = 0;
    if (!(dwClsContext & CLSCTX_LOCAL_SERVER) || (flags != REGCLS_MULTIPLEUSE && flags != REGCLS_MULTI_SEPARATE))
        return E_INVALIDARG;
    if (ThreadInitCount() == 0) return CO_E_NOTINITIALIZED;
    std::string appId = AppIdOf(rclsid);
    StartServerTrace();  // a server a client started keeps a trace of its end

    Registrations& r = Regs();
    std::lock_guard lock(r.mutex);
    Endpoint& endpoint = r.endpoints[appId];
    if (!endpoint.listener) {
        endpoint.listener = kp::rpc::Listener::Open(appId, ComConnectionHandlers());
        if (!endpoint.listener) {
            DWORD err = GetLastError();
            r.endpoints.erase(appId);
            kp::debug::Printf("CoRegisterClassObject %s: cannot serve %s (error %u)\n",
                              kp::guid::ToString(rclsid).c_str(), appId.c_str(), err);
            return HRESULT_FROM_WIN32(err);
        }
    }
    ++endpoint.classes;
    pUnk->AddRef();
    DWORD cookie = r.nextCookie++;
    r.classes.push_back(ClassEntry{rclsid, pUnk, Apartment::Current(), appId, cookie});
    *lpdwRegister = cookie;
    r.changed.notify_all();
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister)
{
    using namespace kp::com;
    Registrations& r = Regs();
    IUnknown* factory = nullptr;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.classes.begin();
        while (it != r.classes.end() && it->cookie != dwRegister) ++it;
        if (it == r.classes.end()) return CO_E_OBJNOTREG;
        factory = it->factory;
        auto endpoint = r.endpoints.find(it->appId);
        if (endpoint != r.endpoints.end() && --endpoint->second.classes == 0) {
            endpoint->second.listener->Close();
            r.endpoints.erase(endpoint);
        }
        r.classes.erase(it);
        r.stopping = true;
        r.changed.notify_all();
    }
    factory->Release();
    return S_OK;
}

HRESULT CoSuspendClassObjects()
{
    using namespace kp::com;
    Registrations& r = Regs();
    std::lock_guard lock(r.mutex);
    r.suspended = true;
    r.changed.notify_all();
    return S_OK;
}
