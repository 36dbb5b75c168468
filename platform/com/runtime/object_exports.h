// Objects of this process that other apartments reach through object references: each
// exported object has an id (oid), its apartment and the number of references that proxies
// hold on it. The table keeps one reference on the object while that number is above zero.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/runtime/frame_codec.h"

namespace kp::com {

class Apartment;

// Exports the object (or finds its entry) and adds one reference. `identity` is the object's
// IUnknown; `agile` objects are used directly from any apartment.
KP_API uint64_t ExportObject(IUnknown* identity, const std::shared_ptr<Apartment>& apartment, bool agile);
// One more reference on a live entry; false when it is gone (disconnected).
KP_API bool AddExportRef(uint64_t oid);
// Drops references; the last one releases the object on its own apartment.
KP_API void ReleaseExportRefs(uint64_t oid, uint32_t count);

struct ExportInfo {
    IUnknown* identity = nullptr;  // AddRef'd for the caller; null from LocateExport
    std::shared_ptr<Apartment> apartment;
    bool agile = false;

    // Whether the calling thread may touch the object: an agile one, or one of an
    // apartment the thread belongs to.
    bool Usable() const;
};
// Where an entry lives, without touching the object, so from any thread (the I/O thread
// decides with it where a call goes). False when the oid names no live entry.
KP_API bool LocateExport(uint64_t oid, ExportInfo& info);
// The entry with one reference on its object for the caller. Only on a thread that may use
// the object (an object's count may be single-threaded): false there too when it is not.
KP_API bool FindExport(uint64_t oid, ExportInfo& info);

// Drops the entry of this object (CoDisconnectObject): later calls get RPC_E_DISCONNECTED.
KP_API void DisconnectExport(IUnknown* identity);
// Drops every entry of the apartment; runs on its thread while it shuts down.
KP_API void DisconnectApartment(const Apartment& apartment);
// Drops every entry left (the process's last apartment ended): what only other processes
// still hold is released now, on the calling thread, rather than by a release that may come
// after the process has ended.
KP_API void DisconnectAllExports();

// True for an object that may be called from any thread: it answers IID_IAgileObject or
// aggregates the free-threaded marshaler.
KP_API bool IsAgile(IUnknown* itf);

// Object references inside this process, read and written on behalf of `local`: a
// reference to an object of `local` (or an agile one) reads as the object itself, any other
// as a proxy to its apartment.
class KP_API InProcessRefs final : public ObjRefCodec {
public:
    explicit InProcessRefs(std::shared_ptr<Apartment> local) : local_(std::move(local)) {}
    HRESULT WriteObjRef(FrameWriter& w, IUnknown* itf, REFIID iid) override;
    HRESULT ReadObjRef(FrameReader& r, REFIID iid, void** itf) override;
    const std::shared_ptr<Apartment>& Local() const { return local_; }

private:
    std::shared_ptr<Apartment> local_;
};

}  // namespace kp::com
