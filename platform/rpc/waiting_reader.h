// A thread that waits for what arrives on a connection reads the connection itself while it
// sleeps in a message wait, instead of being woken by the I/O thread once that read it.
#pragma once

#include <memory>
#include <span>

#include "platform/base/types.h"
#include "platform/kernel/sleep_hook.h"
#include "platform/rpc/connection.h"

namespace kp::rpc {

// The sleep of a message wait that reads `connection` meanwhile (see IoThread::SleepReading).
KP_API void SleepReading(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                         const std::shared_ptr<Connection>& connection);

// The same over several connections: reads whichever has input (see IoThread::SleepReadingAll).
// With `handBack` the I/O thread watches them again as soon as this returns.
KP_API void SleepReadingAll(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                            std::span<const std::shared_ptr<Connection>> connections, bool handBack = false);

// For its scope, the calling thread's message waits read `connection`. It takes the reading
// at once (before the request goes out, so the reply cannot reach the I/O thread first) and
// keeps it between sleeps until the wait runs a message or the scope ends. Once a message ran,
// a sleep may be one of a wait nested in it, and what the message does next may call on the
// same connection or wait for it without reading: each sleep then gives the reading back as
// it ends.
class KP_API WaitingReader final : public kern::SleepHook {
public:
    explicit WaitingReader(std::shared_ptr<Connection> connection);
    ~WaitingReader();
    WaitingReader(const WaitingReader&) = delete;
    WaitingReader& operator=(const WaitingReader&) = delete;

    void Sleep(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline) override;
    void Yield() override;

private:
    std::shared_ptr<Connection> connection_;
    kern::SleepHook* outer_;
    bool reading_;
    bool ranMessage_ = false;
};

}  // namespace kp::rpc
