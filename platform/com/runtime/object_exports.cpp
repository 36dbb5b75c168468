#include "platform/com/runtime/object_exports.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/apartment_channel.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/com/runtime/object_disconnect.h"
#include "platform/com/runtime/proxy_manager.h"

namespace kp::com {
namespace {

struct Entry {
    IUnknown* identity;
    std::shared_ptr<Apartment> apartment;
    uint32_t refs;
    bool agile;
};

struct Table {
    std::mutex mutex;
    uint64_t next = 1;
    std::map<uint64_t, Entry> byOid;
    std::map<IUnknown*, uint64_t> byIdentity;
    int releasing = 0;  // objects taken out and not yet released (any thread)
    std::condition_variable released;
};

// Of those, the ones this thread is releasing (a release may end the last apartment).
thread_local int t_releasing = 0;

// The longest the end of the last apartment waits for releases under way on other threads.
constexpr auto kReleaseSettleBound = std::chrono::seconds(10);

void OnDisconnect(IUnknown* identity) { DisconnectExport(identity); }

Table& Exports()
{
    static Table* t = [] {
        AddDisconnectHook(&OnDisconnect);
        return new Table;  // immortal
    }();
    return *t;
}

// With the lock held: takes the entry out; the caller releases the object afterwards, through
// Release below.
IUnknown* Remove(Table& t, uint64_t oid)
{
    auto it = t.byOid.find(oid);
    if (it == t.byOid.end()) return nullptr;
    IUnknown* identity = it->second.identity;
    t.byIdentity.erase(identity);
    t.byOid.erase(it);
    ++t.releasing;
    return identity;
}

// Releases what Remove took out; the end of the last apartment waits for it.
void Release(Table& t, IUnknown* identity)
{
    ++t_releasing;
    identity->Release();
    --t_releasing;
    std::lock_guard lock(t.mutex);
    if (--t.releasing == 0) t.released.notify_all();
}

// On the owning apartment: the entry goes only if nobody took a new reference meanwhile.
void FinalRelease(uint64_t oid)
{
    Table& t = Exports();
    IUnknown* identity = nullptr;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.byOid.find(oid);
        if (it != t.byOid.end() && it->second.refs == 0) identity = Remove(t, oid);
    }
    if (identity) Release(t, identity);
}

}  // namespace

uint64_t ExportObject(IUnknown* identity, const std::shared_ptr<Apartment>& apartment, bool agile)
{
    Table& t = Exports();
    std::lock_guard lock(t.mutex);
    auto found = t.byIdentity.find(identity);
    if (found != t.byIdentity.end()) {
        ++t.byOid[found->second].refs;
        return found->second;
    }
    uint64_t oid = t.next++;
    identity->AddRef();
    t.byOid.emplace(oid, Entry{identity, apartment, 1, agile});
    t.byIdentity.emplace(identity, oid);
    return oid;
}

bool AddExportRef(uint64_t oid)
{
    Table& t = Exports();
    std::lock_guard lock(t.mutex);
    auto it = t.byOid.find(oid);
    if (it == t.byOid.end()) return false;
    ++it->second.refs;
    return true;
}

void ReleaseExportRefs(uint64_t oid, uint32_t count)
{
    Table& t = Exports();
    std::shared_ptr<Apartment> owner;
    IUnknown* now = nullptr;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.byOid.find(oid);
        if (it == t.byOid.end()) return;  // already disconnected
        Entry& e = it->second;
        e.refs = count >= e.refs ? 0 : e.refs - count;
        if (e.refs != 0) return;
        owner = e.apartment;
        // Free-threaded objects may be released from any thread.
        if (e.agile || !owner->IsSta()) now = Remove(t, oid);
    }
    if (now) {
        Release(t, now);
        return;
    }
    if (owner->IsCurrent()) {
        FinalRelease(oid);
        return;
    }
    // An STA object dies on its own thread; a closed apartment already dropped it.
    owner->Post([oid](HRESULT status) {
        if (SUCCEEDED(status)) FinalRelease(oid);
    });
}

bool ExportInfo::Usable() const { return agile || !apartment->IsSta() || apartment->IsCurrent(); }

bool LocateExport(uint64_t oid, ExportInfo& info)
{
    Table& t = Exports();
    std::lock_guard lock(t.mutex);
    auto it = t.byOid.find(oid);
    if (it == t.byOid.end()) return false;
    info.identity = nullptr;
    info.apartment = it->second.apartment;
    info.agile = it->second.agile;
    return true;
}

bool FindExport(uint64_t oid, ExportInfo& info)
{
    Table& t = Exports();
    std::lock_guard lock(t.mutex);
    auto it = t.byOid.find(oid);
    if (it == t.byOid.end()) return false;
    info.identity = nullptr;
    info.apartment = it->second.apartment;
    info.agile = it->second.agile;
    if (!info.Usable()) return false;
    // Under the lock, so a final release on the owner cannot run between lookup and count.
    info.identity = it->second.identity;
    info.identity->AddRef();
    return true;
}

void DisconnectExport(IUnknown* identity)
{
    Table& t = Exports();
    IUnknown* gone = nullptr;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.byIdentity.find(identity);
        if (it != t.byIdentity.end()) gone = Remove(t, it->second);
    }
    // A counted object cannot be in its destructor while the table holds it, so the table's
    // reference is still there to give back.
    if (gone) Release(t, gone);
}

namespace {

// Takes out every entry `drop` picks; the caller releases the objects afterwards.
template <typename Pick>
void DropEntries(Pick drop)
{
    Table& t = Exports();
    std::vector<IUnknown*> gone;
    {
        std::lock_guard lock(t.mutex);
        for (auto it = t.byOid.begin(); it != t.byOid.end();) {
            if (drop(it->second)) {
                gone.push_back(it->second.identity);
                t.byIdentity.erase(it->second.identity);
                it = t.byOid.erase(it);
                ++t.releasing;
            } else {
                ++it;
            }
        }
    }
    for (IUnknown* identity : gone) Release(t, identity);
}

}  // namespace

void DisconnectApartment(const Apartment& apartment)
{
    DropEntries([&apartment](const Entry& e) { return e.apartment.get() == &apartment; });
}

void DisconnectAllExports()
{
    DropEntries([](const Entry&) { return true; });
    // A release a pool thread took out before (the last one of a peer's RELEASE) may still run
    // the object's destructor: the process must not end in the middle of it. Those of this
    // thread (a destructor that ended the last apartment) cannot be waited for.
    Table& t = Exports();
    std::unique_lock lock(t.mutex);
    t.released.wait_for(lock, kReleaseSettleBound, [&t] { return t.releasing <= t_releasing; });
}

bool IsAgile(IUnknown* itf)
{
    void* p = nullptr;
    if (SUCCEEDED(itf->QueryInterface(IID_IAgileObject, &p)) && p) {
        static_cast<IUnknown*>(p)->Release();
        return true;
    }
    return AggregatesFreeThreadedMarshaler(itf);
}

HRESULT InProcessRefs::WriteObjRef(FrameWriter& w, IUnknown* itf, REFIID iid)
{
    if (!itf) {
        w.U8(0);
        return S_OK;
    }
    std::shared_ptr<Channel> channel;
    uint64_t oid = 0;
    if (ProxyTarget(itf, &channel, &oid) && dynamic_cast<ApartmentChannel*>(channel.get())) {
        // A proxy to another apartment of ours travels as the object it stands for.
        if (!AddExportRef(oid)) return RPC_E_DISCONNECTED;
    } else {
        // A proxy to another process's object carries that process's oid, which means nothing
        // in our table: it travels as itself, usable from any thread.
        const bool process = channel != nullptr;
        void* p = nullptr;
        HRESULT hr = itf->QueryInterface(IID_IUnknown, &p);
        if (FAILED(hr) || !p) return E_NOINTERFACE;
        auto* identity = static_cast<IUnknown*>(p);
        oid = ExportObject(identity, local_, process || IsAgile(identity));
        identity->Release();
    }
    w.U8(1);
    w.U64(oid);
    w.Guid(iid);
    return S_OK;
}

HRESULT InProcessRefs::ReadObjRef(FrameReader& r, REFIID iid, void** itf)
{
    *itf = nullptr;
    uint8_t tag = 0;
    if (!r.U8(tag) || tag > 1) return RPC_E_INVALID_DATAPACKET;
    if (tag == 0) return S_OK;
    uint64_t oid = 0;
    IID sent{};
    if (!r.U64(oid) || !r.Guid(sent)) return RPC_E_INVALID_DATAPACKET;
    ExportInfo target;
    if (!LocateExport(oid, target)) return RPC_E_DISCONNECTED;
    if (target.agile || target.apartment == local_) {
        // Same apartment or agile: the object itself, and the carried reference goes back.
        if (!FindExport(oid, target)) return RPC_E_DISCONNECTED;
        HRESULT hr = target.identity->QueryInterface(iid, itf);
        target.identity->Release();
        ReleaseExportRefs(oid, 1);
        return hr;
    }
    return UnmarshalProxy(target.apartment->ChannelTo(), oid, iid, itf, sent == iid);
}

}  // namespace kp::com
