// A thread that waits for what arrives on a connection reads the connection itself while it
// sleeps in a message wait, instead of being woken by the I/O thread once that read it.
#pragma once

#include <memory>

#include "platform/base/types.h"
#include "platform/kernel/sleep_hook.h"
#include "platform/rpc/connection.h"

namespace kp::rpc {

// The sleep of a message wait that reads `connection` meanwhile (see IoThread::SleepReading).
KP_API void SleepReading(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                         const std::shared_ptr<Connection>& connection);

// For its scope, the calling thread reads `connection` instead of the I/O thread; at its end
// it hands on whatever arrived meanwhile and gives the reading back. For an apartment thread
// that answers a call: the next request, which the answer may bring at once, then does not
// pass the I/O thread. Never held while running user code, and never asleep: the I/O thread
// keeps its watch meanwhile and only yields to it.
class KP_API ReadingScope final {
public:
    explicit ReadingScope(std::shared_ptr<Connection> connection);
    ~ReadingScope();
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

private:
    std::shared_ptr<Connection> connection_;
    bool reading_;
};

// For its scope, the calling thread's message waits read `connection`. It takes the reading
// at once (before the request goes out, so the reply cannot reach the I/O thread first) and
// keeps it between sleeps until the wait runs a message or the scope ends.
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
};

}  // namespace kp::rpc
