// The channel to another process over one transport connection. Proxies send their requests
// as CALL and REMQI frames and wait in the modal wait; object references of this process
// that travel to the peer are counted here, so that whatever the peer still holds when it
// dies is given back.
//
// Object reference on the wire: u8 tag | u64 oid | IID, where tag 0 = null, 1 = an object of
// the sender, 2 = an object of the receiver (a proxy handed back to its own process: the
// sender sends an ADDREF frame for it first, and the receiver gives that reference back once
// it read the object reference).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/runtime/channel.h"
#include "platform/rpc/connection.h"

namespace kp::com {

class KP_API ProcessChannel final : public Channel, public ObjRefCodec,
                                    public std::enable_shared_from_this<ProcessChannel> {
public:
    explicit ProcessChannel(std::shared_ptr<rpc::Connection> connection) : connection_(std::move(connection)) {}

    // Once the connection is gone: HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) at once.
    HRESULT Send(std::vector<uint8_t> request, std::vector<uint8_t>& reply) override;
    // The reply is read by the I/O thread (or a thread that reads this connection meanwhile).
    std::unique_ptr<SentRequest> Begin(const std::vector<uint8_t>& request, HRESULT& hr,
                                       rpc::SendBatch* batch = nullptr) override;
    void ReleaseRefs(uint64_t oid, uint32_t count) override;
    ObjRefCodec& Refs() override { return *this; }

    HRESULT WriteObjRef(FrameWriter& w, IUnknown* itf, REFIID iid) override;
    HRESULT ReadObjRef(FrameReader& r, REFIID iid, void** itf) override;

    const std::shared_ptr<rpc::Connection>& Connection() const { return connection_; }

    // The peer gives back references (RELEASE). Returns how many it really held, which the
    // caller releases off the I/O thread; more than it holds is not taken.
    uint32_t TakeRelease(uint64_t oid, uint32_t count);
    // Whether the peer holds a reference on our object `oid` (it may call only those).
    bool PeerHolds(uint64_t oid);
    // The connection closed: every reference the peer held, to be released by the caller.
    std::map<uint64_t, uint32_t> TakeAllHeld();
    // The peer sent a reference on our `oid` ahead of a frame naming it (ADDREF), already
    // added to the export: kept until that object reference is read. False once closed: the
    // caller gives the reference back.
    bool NoteCarried(uint64_t oid);

private:
    bool TakeCarried(uint64_t oid);
    HRESULT ReadOwnObject(uint64_t oid, REFIID iid, void** itf);

    std::shared_ptr<rpc::Connection> connection_;
    std::mutex mutex_;
    bool closed_ = false;
    std::map<uint64_t, uint32_t> held_;     // our oid -> references the peer holds
    std::map<uint64_t, uint32_t> carried_;  // our oid -> references sent ahead of a frame
};

// Failure of a call whose connection is gone.
inline constexpr HRESULT kServerUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

// While a thread serves an incoming request, proxies handed back to their own process in the
// reply are kept alive until the reply is on its way (their release must not overtake it).
class KP_API ReplyKeepAlive {
public:
    ReplyKeepAlive();
    ~ReplyKeepAlive();
    ReplyKeepAlive(const ReplyKeepAlive&) = delete;
    ReplyKeepAlive& operator=(const ReplyKeepAlive&) = delete;
    // Releases what was kept; call after the reply was sent.
    void Drop();
    // Keeps one reference on `itf` when the thread is serving a request; false otherwise.
    static bool Keep(IUnknown* itf);

private:
    ReplyKeepAlive* outer_;
    std::vector<IUnknown*> kept_;
};

}  // namespace kp::com
