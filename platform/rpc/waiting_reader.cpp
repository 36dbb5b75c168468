/*
 * Lets a waiting thread do the reading of its connection, with the I/O thread doing the actual
 * work of each sleep. The constructor claims the reading and installs this object as sleep hook;
 * the destructor undoes both in reverse.
 */
#include "platform/rpc/waiting_reader.h"

#include "platform/rpc/io_thread.h"

namespace kp::rpc {

void SleepReading(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                  const std::shared_ptr<Connection>& connection)
{
    IoThread::Get().SleepReading(self, seq, deadline, connection);
}

void SleepReadingAll(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                     std::span<const std::shared_ptr<Connection>> connections, bool handBack)
{
    IoThread::Get().SleepReadingAll(self, seq, deadline, connections, handBack);
}

// connection_ is declared first, so it is already set when BeginRead uses it.
WaitingReader::WaitingReader(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)), outer_(kern::SetSleepHook(this)),
      reading_(IoThread::Get().BeginRead(*connection_))
{
}

WaitingReader::~WaitingReader()
{
    Yield();
    kern::SetSleepHook(outer_);
}

void WaitingReader::Sleep(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline)
{
    IoThread& io = IoThread::Get();
    // Set for good by the first Yield; from then on a sleep does not keep the reading.
    if (ranMessage_) {
        io.SleepReading(self, seq, deadline, connection_);
        return;
    }
    // An earlier claim may have failed, so each sleep asks again before settling for sleeping
    // beside the reader.
    if (!reading_) reading_ = io.BeginRead(*connection_);
    if (reading_) io.ReadWhenReady(self, seq, deadline, connection_);
    else io.SleepBeside(self, seq, deadline, *connection_);
}

void WaitingReader::Yield()
{
    if (reading_) IoThread::Get().EndRead(*connection_);
    reading_ = false;
    ranMessage_ = true;
}

}  // namespace kp::rpc
