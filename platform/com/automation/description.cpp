/*
 * Process-wide maps from GUID to description, filled by RegisterLibrary and read by the lookup
 * functions. One mutex guards the four maps. They hold pointers to the modules' tables, not
 * copies, and entries are never removed, so a found pointer stays usable after the lock is
 * released. FindMember walks a description it is given and needs no lock.
 */
#include "platform/com/automation/description.h"

#include <mutex>
#include <unordered_map>

namespace kp::com {
namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<GUID, const InterfaceDesc*> interfaces;
    std::unordered_map<GUID, const CoclassDesc*> coclasses;
    std::unordered_map<GUID, const LibraryDesc*> libraries;
    std::unordered_map<GUID, const RecordDesc*> records;
};

// Immortal: modules register while they load and threads may look up while the process exits.
Registry& State()
{
    static Registry* registry = new Registry;
    return *registry;
}

template <typename Desc>
const Desc* Find(std::unordered_map<GUID, const Desc*>& map, const GUID& id)
{
    Registry& r = State();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

}  // namespace

void RegisterLibrary(const LibraryDesc& library)
{
    Registry& r = State();
    // Held for the whole library, so a lookup on another thread cannot see it half entered.
    std::lock_guard<std::mutex> guard(r.lock);
    r.libraries.emplace(library.libid, &library);
    for (size_t i = 0; i < library.interfaceCount; ++i)
        r.interfaces.emplace(library.interfaces[i]->iid, library.interfaces[i]);
    for (size_t i = 0; i < library.coclassCount; ++i) r.coclasses.emplace(library.coclasses[i].clsid, &library.coclasses[i]);
    for (size_t i = 0; i < library.recordCount; ++i) r.records.emplace(library.records[i]->guid, library.records[i]);
}

const InterfaceDesc* FindInterface(REFIID iid)
{
    // Every call looks its interface up, mostly the same one as the last: an entry never
    // changes once made, so a thread keeps its last hit.
    struct Hit {
        GUID iid;
        const InterfaceDesc* desc;
    };
    thread_local Hit t_last{};
    Hit& last = t_last;
    if (last.desc && last.iid == iid) return last.desc;
    const InterfaceDesc* found = Find(State().interfaces, iid);
    // Only hits are kept: an IID unknown now may be registered later, and a kept miss would hide
    // it.
    if (found) last = {iid, found};
    return found;
}
const CoclassDesc* FindCoclass(REFCLSID clsid) { return Find(State().coclasses, clsid); }
const LibraryDesc* FindLibrary(REFGUID libid) { return Find(State().libraries, libid); }
const RecordDesc* FindRecord(REFGUID guid) { return Find(State().records, guid); }

const MethodDesc* FindMember(const InterfaceDesc& itf, DISPID dispid, MemberKind kind)
{
    // Own members come before the bases', so a derived member hides a base member of the same id
    // and kind. The kind has to match because a property's get and put share a DISPID.
    for (const InterfaceDesc* d = &itf; d; d = d->base)
        for (uint16_t i = 0; i < d->methodCount; ++i)
            if (d->methods[i].dispid == dispid && d->methods[i].kind == kind) return &d->methods[i];
    return nullptr;
}

}  // namespace kp::com
