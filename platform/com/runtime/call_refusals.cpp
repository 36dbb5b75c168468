/*
 * Keeps one atomic counter for each refusal reason and turns the head of a refused request into a
 * debug line. NoteCallRefusal counts first and parses afterwards, and only for the text, so a
 * truncated request still counts. CallRefusals reads the same counters without a lock; relaxed
 * order is enough because no other data depends on them.
 */
#include "platform/com/runtime/call_refusals.h"

#include <atomic>
#include <cinttypes>

#include "platform/base/debug.h"
#include "platform/base/guid.h"
#include "platform/com/runtime/channel.h"
#include "platform/com/runtime/frame_codec.h"

namespace kp::com {
namespace {

std::atomic<uint64_t> g_refusals[size_t(CallRefusal::kCount)];

const char* Describe(CallRefusal why)
{
    switch (why) {
    case CallRefusal::NotHeldByPeer: return "the caller holds no reference on it";
    case CallRefusal::NotExported: return "it is not exported";
    case CallRefusal::ApartmentClosed: return "its apartment is closed";
    case CallRefusal::GoneWhenServed: return "its entry went before the call's turn";
    case CallRefusal::kCount: break;
    }
    return "?";
}

}  // namespace

void NoteCallRefusal(CallRefusal why, const std::vector<uint8_t>& request, int peerPid)
{
    if (why >= CallRefusal::kCount) return;
    g_refusals[size_t(why)].fetch_add(1, std::memory_order_relaxed);
    // The request's head: kind, oid, interface, slot (whatever of it is there).
    FrameReader r(request);
    uint8_t kind = 0;
    uint64_t oid = 0;
    IID iid{};
    uint16_t slot = 0;
    // The chain stops at the first field the request is too short for, and that field and the
    // later ones keep their zero defaults in the printed line.
    r.U8(kind) && r.U64(oid) && r.Guid(iid) && r.U16(slot);
    debug::Printf("kavro: a %s of object %" PRIu64 " (%s slot %u) from pid %d refused as disconnected: %s\n",
                  kind == kRequestQueryInterface ? "QueryInterface" : "call", oid, kp::guid::ToString(iid).c_str(),
                  unsigned(slot), peerPid, Describe(why));
}

uint64_t CallRefusals(CallRefusal why)
{
    return why < CallRefusal::kCount ? g_refusals[size_t(why)].load(std::memory_order_relaxed) : 0;
}

}  // namespace kp::com
