// Requests to many connections, written together by one system call where the kernel offers
// one (io_uring): a thread that writes them one call at a time is preempted by the first peers
// it wakes before it reaches the last, so the last peer hears much later than the first.
// Each request keeps its place among the other frames of its connection; what a socket has no
// room for is queued for the I/O thread as Connection::Send does, with the same write bound.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "platform/base/types.h"
#include "platform/rpc/connection.h"

namespace kp::rpc {

class KP_API SendBatch {
public:
    // `patient`: its requests wait for a living peer however long it reads nothing (PendingReply).
    explicit SendBatch(bool patient = false) : patient_(patient) {}
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;
    // Unflushed requests are written here.
    ~SendBatch() { Flush(); }

    // As Connection::Request, but the request is written by Flush (its reply may only come
    // after that). nullptr with the last error as Request gives it.
    std::shared_ptr<PendingReply> Request(const std::shared_ptr<Connection>& c, FrameType type,
                                          std::span<const uint8_t> payload);
    // Writes every request added since the last Flush.
    void Flush();

private:
    struct Entry {
        std::shared_ptr<Connection> connection;
        std::vector<uint8_t> bytes;  // the connection's frames of this batch, header and payload
    };
    std::vector<Entry> entries_;
    bool patient_;
};

}  // namespace kp::rpc
