#include "platform/rpc/waiting_reader.h"

#include "platform/rpc/io_thread.h"

namespace kp::rpc {

void SleepReading(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                  const std::shared_ptr<Connection>& connection)
{
    IoThread::Get().SleepReading(self, seq, deadline, connection);
}

WaitingReader::WaitingReader(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)), outer_(kern::SetSleepHook(this))
{
}

WaitingReader::~WaitingReader() { kern::SetSleepHook(outer_); }

void WaitingReader::Sleep(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline)
{
    SleepReading(self, seq, deadline, connection_);
}

}  // namespace kp::rpc
