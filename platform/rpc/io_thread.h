// The process's one I/O thread: accepts on the listening sockets, reads every connection and
// writes out what senders queued, epoll-based. It never runs user code: frames go to the
// connection's handlers. A thread that sleeps in a message wait may borrow a connection's
// reading meanwhile (SleepReading), so what it waits for needs no second thread to reach it.
// While it waits on peers it watches that they read what we send, and drops a peer that leaves
// its socket unread past the write bound when its process is gone; a living one (stopped in a
// debugger) is kept, however long it takes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/base/types.h"
#include "platform/kernel/futex.h"
#include "platform/kernel/thread.h"
#include "platform/rpc/connection.h"

namespace kp::rpc {

// A listening socket as the I/O thread sees it.
struct ListenSource {
    int fd = -1;
    Handlers handlers;
    std::mutex lock;  // held while accepting, so no connection is accepted after `closed`
    bool closed = false;
};

class IoThread {
public:
    // Started on first use, never stopped.
    static IoThread& Get();

    void Add(std::shared_ptr<Connection> connection);
    void Add(std::shared_ptr<ListenSource> listener);
    // Makes the thread re-read its sources (a listener was closed).
    void Wake();
    // Makes the thread look at its connections again (output was queued).
    void Nudge();
    // Writes what `c` queued without trying the socket, on this thread's next turn.
    void FlushSoon(std::shared_ptr<Connection> c);
    // A request was sent: the thread keeps watching whether peers drain their sockets.
    void NoteRequest();
    std::shared_ptr<Connection> Find(pid_t pid);
    // A sleep hook's sleep: the calling thread reads `c` itself until the deadline or a wake
    // (Thread::Wake), handing on each frame as this thread would; the I/O thread leaves the
    // socket alone meanwhile. When another thread reads it now, sleeps beside it.
    void SleepReading(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                      const std::shared_ptr<Connection>& c);
    // The same over several connections at once (at most kern::kMaxPollFds): the calling
    // thread reads whichever of them has input, so calls that come on any of them reach it
    // without a hop through this thread. Those another waiter reads now are left to it.
    // With `handBack`, what it read goes back to this thread's watch as it returns, for a
    // caller that goes on to run work of any length rather than soon to sleep again.
    void SleepReadingAll(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                         std::span<const std::shared_ptr<Connection>> sources, bool handBack = false);
    // Takes the reading of an open connection off the I/O thread (false when another thread
    // reads it now or it is closed) and gives it back; never held while running user code.
    // The watch may stay off for up to two quick ticks after EndRead, for the reader's return.
    bool BeginRead(Connection& c);
    void EndRead(Connection& c);
    // Between the two: sleeps as SleepReading does.
    void ReadWhenReady(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                       const std::shared_ptr<Connection>& c);
    // The sleep of a thread whose BeginRead failed: the reader then gives the watch back to the
    // I/O thread when it stops, so what this thread waits for is read meanwhile. Returns at
    // once when the reader has just stopped (try BeginRead again).
    void SleepBeside(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline, Connection& c);
    // Somebody waits for what comes on `c` without reading it: the I/O thread's watch goes back
    // on at once if the last reader left it off.
    void TakeBack(Connection& c);

private:
    IoThread();
    static DWORD Main(void* self);
    void Run();
    void Rebuild();
    void Accept(ListenSource& listener);
    void Read(const std::shared_ptr<Connection>& c);
    // False when the connection was closed.
    bool TakeFrames(const std::shared_ptr<Connection>& c);
    bool Dispatch(const std::shared_ptr<Connection>& c, Frame&& frame);
    // With the connection's read lock held.
    void Shut(const std::shared_ptr<Connection>& c, const char* malformed);
    // Shuts a connection from outside its reading: at once when nobody reads it, else through
    // the reader, which then sees the end of the stream.
    void Drop(const std::shared_ptr<Connection>& c);
    // Starts watching a new connection, for input.
    void Register(Connection& c);
    // The read lock held: whether the I/O thread watches the socket for input.
    void WatchReads(Connection& c, bool on);
    // I/O thread: watches for room while output is queued.
    void WatchRoom(Connection& c);

    // Turns the watch back on where it stayed off for a whole quick tick without a reader.
    void TakeOverOwed(const std::vector<std::shared_ptr<Connection>>& connections);
    // Whether the thread ticks quickly now: while readers left watches off lately.
    bool QuickTicks(const std::vector<std::shared_ptr<Connection>>& connections, uint64_t now);
    // BeginRead without giving back what this thread left off before.
    bool TakeReading(Connection& c);
    // EndRead without the nudge; true when the watch stayed off (owed), never with `handBack`.
    bool GiveReading(Connection& c, bool handBack = false);
    // Gives back what this thread left off, but for `keep` and `keepToo`.
    void TakeBackLeftOff(const Connection* keep, std::span<const std::shared_ptr<Connection>> keepToo);
    // With the read lock held: the watch goes back on if it was left off.
    void TakeBackLocked(Connection& c);
    // The live connection at `c`, if any.
    std::shared_ptr<Connection> Find(const Connection* c);

    // Drops a connection whose peer has not read from its socket for the write bound while
    // we wait on it, unless the peer's process still lives. True while anything is watched.
    bool Watch(const std::vector<std::shared_ptr<Connection>>& connections, uint64_t now);
    // Whether the process at the other end still runs (a stopped one too).
    static bool PeerLives(const Connection& c);
    int PollTimeout(const std::vector<std::shared_ptr<Connection>>& connections, uint64_t now);
    int WatchTimeout(const std::vector<std::shared_ptr<Connection>>& connections, uint64_t now);

    int wakeFd_ = -1;
    int epollFd_ = -1;
    DWORD boundMs_ = 0;
    DWORD tickMs_ = 0;
    uint64_t nextTickMs_ = 0;
    uint64_t lastWatchedMs_ = 0;
    std::atomic<bool> sleeping_{false};  // polling without a time-out
    std::atomic<uint64_t> owedEpisodes_{0};  // watches left off by readers, ever
    uint64_t seenOwedEpisodes_ = 0;
    uint64_t lastOwedMs_ = 0;
    uint64_t nextQuickTickMs_ = 0;
    std::atomic<bool> quickTicks_{false};
    std::atomic<bool> dirty_{true};
    std::mutex flushLock_;
    std::vector<std::shared_ptr<Connection>> toFlush_;  // FlushSoon's, under flushLock_
    std::vector<std::shared_ptr<Connection>> flushing_;  // I/O thread only
    std::mutex lock_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::shared_ptr<ListenSource>> listeners_;
};

}  // namespace kp::rpc
