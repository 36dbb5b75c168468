#include "platform/rpc/io_thread.h"

#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/kernel/futex.h"
#include "platform/kernel/sleep_hook.h"
#include "platform/kernel/thread.h"

namespace kp::rpc {

namespace {
constexpr size_t kReadChunk = 64 * 1024;
// Reads per connection and wake-up, so one busy peer does not starve the others.
constexpr int kReadsPerTurn = 16;
// Without anything to watch for this long, the thread sleeps until something happens.
constexpr uint64_t kIdleAfterMs = 5000;
// While readers leave watches off, the thread looks this often whether one stayed off with
// nobody reading (what arrives then waits at most two ticks), and goes on doing so for a while
// after the last one, so a steady flow of calls never needs to wake it.
constexpr uint64_t kQuickTickMs = 2;
constexpr uint64_t kQuickTicksFor = 1000;

// What an epoll event is about: a pointer with its kind in the low bits.
enum : uint64_t { kWakeEvent = 0, kListenerEvent = 1, kReadEvent = 2, kRoomEvent = 3, kKindMask = 3 };
uint64_t EventKey(const void* p, uint64_t kind) { return uint64_t(reinterpret_cast<uintptr_t>(p)) | kind; }
template <class T> T* EventTarget(uint64_t key) { return reinterpret_cast<T*>(uintptr_t(key & ~kKindMask)); }

thread_local bool t_ioThread = false;

// The connections this thread stopped reading last and left the watch off for (IoThread::EndRead);
// only compared, and looked up among the live ones before use. Trivial, so usable at exit.
thread_local const Connection* t_leftOff[kern::kMaxPollFds];
thread_local size_t t_leftOffCount = 0;

void NoteLeftOff(const Connection& c)
{
    if (t_leftOffCount < kern::kMaxPollFds) t_leftOff[t_leftOffCount++] = &c;
}
}  // namespace

IoThread& IoThread::Get()
{
    static IoThread* self = new IoThread;  // immortal: the thread may run while the process exits
    return *self;
}

IoThread::IoThread()
{
    boundMs_ = WriteTimeoutMs();
    tickMs_ = std::clamp<DWORD>(boundMs_ / 20, 10, 500);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = EventKey(nullptr, kWakeEvent);
    if (wakeFd_ < 0 || epollFd_ < 0 || epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &e) != 0) {
        debug::Printf("kavro: no event descriptors for the I/O thread (errno %d)\n", errno);
        std::abort();
    }
    HANDLE h = CreateThread(nullptr, 0, &IoThread::Main, this, 0, nullptr);
    if (!h) {
        debug::Printf("kavro: cannot start the I/O thread (error %u)\n", GetLastError());
        std::abort();
    }
    // The handle is kept: the thread runs for the life of the process.
}

DWORD IoThread::Main(void* self)
{
    static_cast<IoThread*>(self)->Run();
    return 0;
}

void IoThread::Wake()
{
    dirty_.store(true, std::memory_order_release);
    uint64_t one = 1;
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void IoThread::Nudge()
{
    uint64_t one = 1;
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void IoThread::FlushSoon(std::shared_ptr<Connection> c)
{
    bool first;
    {
        std::lock_guard<std::mutex> guard(flushLock_);
        first = toFlush_.empty();
        toFlush_.push_back(std::move(c));
    }
    // One nudge for a run of them: the thread takes the whole list at once.
    if (first) Nudge();
}

void IoThread::NoteRequest()
{
    // Only a thread gone to sleep without a time-out needs telling; it checks the requests
    // again after it set the flag.
    if (sleeping_.load(std::memory_order_seq_cst)) Nudge();
}

void IoThread::Add(std::shared_ptr<Connection> connection)
{
    Register(*connection);
    {
        std::lock_guard<std::mutex> guard(lock_);
        connections_.push_back(std::move(connection));
    }
    Wake();
}

void IoThread::Add(std::shared_ptr<ListenSource> listener)
{
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = EventKey(listener.get(), kListenerEvent);
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, listener->fd, &e) != 0)
        debug::Printf("kavro: cannot watch a listening socket (errno %d)\n", errno);
    {
        std::lock_guard<std::mutex> guard(lock_);
        listeners_.push_back(std::move(listener));
    }
    Wake();
}

void IoThread::Register(Connection& c)
{
    std::lock_guard<std::mutex> guard(c.readLock_);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = EventKey(&c, kReadEvent);
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, c.fd_, &e) != 0)
        debug::Printf("kavro: cannot watch a connection (errno %d)\n", errno);
    c.readWatched_ = true;
}

// A change of the event mask, cheaper than removing and adding the socket; a hang-up is still
// reported while input is not watched, and whoever reads then sees it too.
void IoThread::WatchReads(Connection& c, bool on)
{
    if (c.readWatched_ == on) return;
    epoll_event e{};
    e.events = on ? uint32_t(EPOLLIN) : 0u;
    e.data.u64 = EventKey(&c, kReadEvent);
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, c.fd_, &e);
    c.readWatched_ = on;
}

void IoThread::WatchRoom(Connection& c)
{
    bool want = c.HasQueuedOutput() && c.state_.load(std::memory_order_acquire) != Connection::kClosed;
    if (c.roomWatched_ == want) return;
    epoll_event e{};
    e.events = EPOLLOUT;
    e.data.u64 = EventKey(&c, kRoomEvent);
    epoll_ctl(epollFd_, want ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, c.outFd_, &e);
    c.roomWatched_ = want;
}

void IoThread::TakeBackLeftOff(const Connection* keep, std::span<const std::shared_ptr<Connection>> keepToo)
{
    const size_t n = std::exchange(t_leftOffCount, 0);
    for (size_t i = 0; i < n; ++i) {
        const Connection* left = t_leftOff[i];
        if (left == keep) continue;
        if (std::any_of(keepToo.begin(), keepToo.end(), [left](const auto& c) { return c.get() == left; })) continue;
        if (std::shared_ptr<Connection> live = Find(left)) TakeBack(*live);
    }
}

bool IoThread::BeginRead(Connection& c)
{
    // A reader that goes on to another connection (a thread whose reply now comes on another
    // one) gives those it left back to the I/O thread at once.
    TakeBackLeftOff(&c, {});
    return TakeReading(c);
}

bool IoThread::TakeReading(Connection& c)
{
    // Another waiter may hold it for as long as it sleeps; the I/O thread holds it only while
    // it reads what is there, which is worth waiting out.
    while (!c.readLock_.try_lock()) {
        if (c.lent_.load(std::memory_order_acquire)) return false;
        sched_yield();
    }
    if (c.state_.load(std::memory_order_acquire) != Connection::kOpen) {
        c.readLock_.unlock();
        return false;
    }
    c.lent_.store(true, std::memory_order_seq_cst);
    c.owed_.store(false, std::memory_order_relaxed);
    WatchReads(c, false);
    return true;
}

void IoThread::EndRead(Connection& c)
{
    if (!GiveReading(c)) return;
    NoteLeftOff(c);
    owedEpisodes_.fetch_add(1, std::memory_order_seq_cst);
    if (!quickTicks_.load(std::memory_order_seq_cst)) Nudge();
}

bool IoThread::GiveReading(Connection& c, bool handBack)
{
    bool open = c.state_.load(std::memory_order_acquire) != Connection::kClosed;
    c.lent_.store(false, std::memory_order_seq_cst);
    // Turning the watch on and off again costs two epoll changes per call, and the next reader
    // is most often this thread a moment later: it stays off, unless somebody waits for what
    // comes meanwhile without reading (a request of another thread, a thread beside us) or this
    // thread goes on to work that may take long (handBack). Each side stores its own flag
    // before it looks at the other's, so one of them sees it.
    bool owe = false;
    if (open) {
        c.owed_.store(true, std::memory_order_seq_cst);
        owe = !handBack && c.besideReaders_.load(std::memory_order_seq_cst) == 0 &&
              c.pendingCount_.load(std::memory_order_seq_cst) == 0;
        if (owe) {
            c.owedEpisode_.fetch_add(1, std::memory_order_relaxed);
        } else {
            c.owed_.store(false, std::memory_order_relaxed);
            WatchReads(c, true);
        }
    }
    c.readLock_.unlock();
    return owe;
}

void IoThread::SleepBeside(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline, Connection& c)
{
    // Nothing more to read from a closed one: a plain sleep, never a spin.
    if (c.state_.load(std::memory_order_acquire) != Connection::kOpen) {
        kern::SleepOnWord(self, seq, deadline);
        return;
    }
    c.besideReaders_.fetch_add(1, std::memory_order_seq_cst);
    if (c.lent_.load(std::memory_order_seq_cst)) kern::SleepOnWord(self, seq, deadline);
    c.besideReaders_.fetch_sub(1, std::memory_order_relaxed);
}

void IoThread::TakeBack(Connection& c)
{
    if (!c.owed_.load(std::memory_order_seq_cst)) return;
    // A reader, or one that is taking over the reading, reads for us; the holder of the lock
    // otherwise only flips the watch, which is worth waiting out.
    while (!c.readLock_.try_lock()) {
        if (c.lent_.load(std::memory_order_acquire) || !c.owed_.load(std::memory_order_acquire)) return;
        sched_yield();
    }
    TakeBackLocked(c);
    c.readLock_.unlock();
}

void IoThread::TakeBackLocked(Connection& c)
{
    if (!c.owed_.load(std::memory_order_relaxed)) return;
    c.owed_.store(false, std::memory_order_relaxed);
    if (c.state_.load(std::memory_order_acquire) != Connection::kClosed) WatchReads(c, true);
}

void IoThread::TakeOverOwed(const std::vector<std::shared_ptr<Connection>>& connections)
{
    for (const std::shared_ptr<Connection>& c : connections) {
        if (!c->owed_.load(std::memory_order_acquire)) continue;
        // Left off since the last tick only: its reader may be on its way back.
        uint32_t episode = c->owedEpisode_.load(std::memory_order_relaxed);
        if (episode != c->seenOwedEpisode_) {
            c->seenOwedEpisode_ = episode;
            continue;
        }
        std::unique_lock<std::mutex> reading(c->readLock_, std::try_to_lock);
        if (reading) TakeBackLocked(*c);
    }
}

bool IoThread::QuickTicks(const std::vector<std::shared_ptr<Connection>>& connections, uint64_t now)
{
    auto owedLately = [&] {
        uint64_t episodes = owedEpisodes_.load(std::memory_order_seq_cst);
        if (episodes != seenOwedEpisodes_) {
            seenOwedEpisodes_ = episodes;
            lastOwedMs_ = now;
        }
        if (now < lastOwedMs_ + kQuickTicksFor) return true;
        for (auto& c : connections)
            if (c->owed_.load(std::memory_order_relaxed)) return true;
        return false;
    };
    if (owedLately()) {
        quickTicks_.store(true, std::memory_order_seq_cst);
        return true;
    }
    // A reader that saw the flag still set did not wake us: look once more after clearing it.
    quickTicks_.store(false, std::memory_order_seq_cst);
    if (!owedLately()) return false;
    quickTicks_.store(true, std::memory_order_seq_cst);
    return true;
}

void IoThread::SleepReading(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                            const std::shared_ptr<Connection>& c)
{
    if (!BeginRead(*c)) {
        SleepBeside(self, seq, deadline, *c);
        return;
    }
    ReadWhenReady(self, seq, deadline, c);
    EndRead(*c);
}

void IoThread::SleepReadingAll(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                               std::span<const std::shared_ptr<Connection>> sources, bool handBack)
{
    if (sources.size() > kern::kMaxPollFds) sources = sources.first(kern::kMaxPollFds);
    TakeBackLeftOff(nullptr, sources);
    pollfd fds[kern::kMaxPollFds];
    size_t reading[kern::kMaxPollFds];
    size_t beside[kern::kMaxPollFds];
    size_t n = 0, besides = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        Connection& c = *sources[i];
        if (TakeReading(c)) {
            fds[n] = pollfd{c.fd_, POLLIN, 0};
            reading[n++] = i;
        } else if (c.state_.load(std::memory_order_acquire) == Connection::kOpen) {
            // Its reader hands the watch back to the I/O thread when it stops, not leaves it off.
            c.besideReaders_.fetch_add(1, std::memory_order_seq_cst);
            beside[besides++] = i;
        }
    }
    if (n == 0) {
        kern::SleepOnWord(self, seq, deadline);
    } else if (kern::PollAwake(self, seq, fds, n, deadline)) {
        for (size_t k = 0; k < n; ++k)
            if (fds[k].revents) Read(sources[reading[k]]);
    }
    bool owed = false;
    for (size_t k = 0; k < n; ++k) {
        Connection& c = *sources[reading[k]];
        if (!GiveReading(c, handBack)) continue;
        NoteLeftOff(c);
        owed = true;
    }
    for (size_t k = 0; k < besides; ++k) sources[beside[k]]->besideReaders_.fetch_sub(1, std::memory_order_relaxed);
    if (!owed) return;
    owedEpisodes_.fetch_add(1, std::memory_order_seq_cst);
    if (!quickTicks_.load(std::memory_order_seq_cst)) Nudge();
}

void IoThread::ReadWhenReady(kern::Thread& self, uint32_t seq, const kern::Deadline& deadline,
                             const std::shared_ptr<Connection>& c)
{
    if (c->state_.load(std::memory_order_acquire) == Connection::kClosed) {
        kern::SleepOnWord(self, seq, deadline);
        return;
    }
    pollfd fd{c->fd_, POLLIN, 0};
    if (kern::PollAwake(self, seq, &fd, 1, deadline) && fd.revents) Read(c);
}

bool IoThread::PeerLives(const Connection& c)
{
    // 0 for a zombie too. The pid may have passed to another process since the greeting.
    const uint64_t started = ProcessStartTime(c.peer_.pid);
    if (started == 0) return false;
    return c.state_.load(std::memory_order_acquire) != Connection::kOpen || started == c.peerStartTime_;
}

void IoThread::Drop(const std::shared_ptr<Connection>& c)
{
    std::unique_lock<std::mutex> reading(c->readLock_, std::try_to_lock);
    if (reading) {
        Shut(c, nullptr);
        return;
    }
    // Another thread reads it now: the shut socket ends its read, and it closes the rest.
    shutdown(c->fd_, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(c->outLock_);
    c->out_.clear();
    c->out_.shrink_to_fit();
    c->outHead_ = 0;
    c->queued_.store(0, std::memory_order_release);
}

std::shared_ptr<Connection> IoThread::Find(const Connection* c)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& known : connections_)
        if (known.get() == c) return known;
    return nullptr;
}

std::shared_ptr<Connection> IoThread::Find(pid_t pid)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& c : connections_)
        if (c->PeerPid() == pid && c->IsOpen()) return c;
    return nullptr;
}

void IoThread::Run()
{
    t_ioThread = true;
    std::vector<std::shared_ptr<Connection>> connections;
    constexpr int kEvents = 64;
    epoll_event events[kEvents];
    for (;;) {
        if (dirty_.exchange(false, std::memory_order_acq_rel)) {
            Rebuild();
            std::lock_guard<std::mutex> guard(lock_);
            connections = connections_;
        }
        for (auto& c : connections) WatchRoom(*c);
        int timeout = PollTimeout(connections, GetTickCount64());
        int ready = epoll_wait(epollFd_, events, kEvents, timeout);
        sleeping_.store(false, std::memory_order_relaxed);
        // Every target is alive: only Rebuild drops one, after it stopped watching it.
        for (int i = 0; i < ready; ++i) {
            uint64_t key = events[i].data.u64;
            switch (key & kKindMask) {
            case kWakeEvent: {
                uint64_t count;
                while (read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
                }
                break;
            }
            case kListenerEvent: Accept(*EventTarget<ListenSource>(key)); break;
            case kRoomEvent: {
                Connection* c = EventTarget<Connection>(key);
                if (c->state_.load(std::memory_order_acquire) == Connection::kClosed) break;
                if (!c->Flush()) Drop(c->shared_from_this());
                break;
            }
            case kReadEvent: {
                Connection* c = EventTarget<Connection>(key);
                // Lent to a waiting thread since the event came: it reads.
                std::unique_lock<std::mutex> reading(c->readLock_, std::try_to_lock);
                // A hang-up is reported with the watch off too: with no reader, read it now.
                if (reading) TakeBackLocked(*c);
                if (!reading || !c->readWatched_ || c->state_.load(std::memory_order_acquire) == Connection::kClosed) {
                    // A hang-up goes on being reported until the reader shuts it, and input while
                    // a thread takes over or gives back the reading: let it run.
                    if ((events[i].events & (EPOLLHUP | EPOLLERR)) ||
                        (!reading && !c->lent_.load(std::memory_order_acquire)))
                        sched_yield();
                    break;
                }
                Read(c->shared_from_this());
                break;
            }
            default: break;
            }
        }
        {
            std::lock_guard<std::mutex> guard(flushLock_);
            flushing_.swap(toFlush_);
        }
        for (const std::shared_ptr<Connection>& c : flushing_)
            if (c->state_.load(std::memory_order_acquire) != Connection::kClosed && !c->Flush()) Drop(c);
        flushing_.clear();
        uint64_t now = GetTickCount64();
        if (now >= nextQuickTickMs_) {
            nextQuickTickMs_ = now + kQuickTickMs;
            TakeOverOwed(connections);
        }
        if (now >= nextTickMs_) {
            nextTickMs_ = now + tickMs_;
            if (Watch(connections, now)) lastWatchedMs_ = now;
        }
    }
}

int IoThread::PollTimeout(const std::vector<std::shared_ptr<Connection>>& connections, uint64_t now)
{
    int timeout = WatchTimeout(connections, now);
    if (!QuickTicks(connections, now)) return timeout;
    int quick = int(nextQuickTickMs_ > now ? std::min<uint64_t>(nextQuickTickMs_ - now, kQuickTickMs) : 0);
    if (timeout >= 0) return std::min(timeout, quick);
    // Awake within a tick: a new request needs no nudge.
    sleeping_.store(false, std::memory_order_relaxed);
    return quick;
}

int IoThread::WatchTimeout(const std::vector<std::shared_ptr<Connection>>& connections, uint64_t now)
{
    auto watched = [&] {
        for (auto& c : connections)
            if (c->state_.load(std::memory_order_acquire) != Connection::kClosed &&
                (c->HasQueuedOutput() || c->pendingCount_.load(std::memory_order_seq_cst) != 0))
                return true;
        return false;
    };
    auto untilTick = [&] { return int(nextTickMs_ > now ? std::min<uint64_t>(nextTickMs_ - now, tickMs_) : 0); };
    // Ticks go on for a while after the last watched wait, so a steady flow of calls never
    // needs to wake this thread.
    if (now < lastWatchedMs_ + kIdleAfterMs || watched()) return untilTick();
    sleeping_.store(true, std::memory_order_seq_cst);
    if (watched()) {
        sleeping_.store(false, std::memory_order_relaxed);
        return untilTick();
    }
    return -1;
}

bool IoThread::Watch(const std::vector<std::shared_ptr<Connection>>& connections, uint64_t now)
{
    bool any = false;
    for (const std::shared_ptr<Connection>& c : connections) {
        if (c->state_.load(std::memory_order_acquire) == Connection::kClosed) continue;
        if (!c->Watched()) {
            c->progress_.Reset();
            continue;
        }
        any = true;
        uint64_t written = 0, unread = 0;
        c->SocketCounts(written, unread);
        if (unread == 0 && !c->HasQueuedOutput()) {
            // The peer read everything: its answer may take long, or it stopped right after
            // reading. A frame it ignores (a reply to sequence 0, which no request has) tells:
            // a live peer's I/O thread reads it at once.
            c->progress_.Reset();
            if (c->pendingCount_.load(std::memory_order_acquire) != 0 && c->WriteFrame(FrameType::Reply, 0, {})) {
                c->SocketCounts(written, unread);
                c->progress_.Stalled(now, written, unread, c->flushed_.load(std::memory_order_relaxed), boundMs_);
            }
            continue;
        }
        if (c->progress_.Stalled(now, written, unread, c->flushed_.load(std::memory_order_relaxed), boundMs_)) {
            // A living peer that stopped reading (a debugger's breakpoint, SIGSTOP) is kept: it
            // may read again. Whoever waits for its answer is not kept waiting, but for a
            // patient request. Its own process's end closes the socket, found at once; this
            // finds a socket that outlived it (held by a child that never reads).
            if (PeerLives(*c)) {
                debug::Printf("kavro: pid %d has not read from its connection for %u ms: kept, it lives\n",
                              int(c->peer_.pid), unsigned(boundMs_));
                c->GiveUpRequests();
                c->progress_.Reset();
                continue;
            }
            debug::Printf("kavro: pid %d has not read from its connection for %u ms: dropped as dead\n",
                          int(c->peer_.pid), unsigned(boundMs_));
            Drop(c);
        }
    }
    return any;
}

// Drops closed listeners (closing their sockets here, where nobody polls them any more) and
// closed connections.
void IoThread::Rebuild()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < listeners_.size();) {
        bool closed;
        {
            std::lock_guard<std::mutex> g(listeners_[i]->lock);
            closed = listeners_[i]->closed;
        }
        if (closed) {
            epoll_ctl(epollFd_, EPOLL_CTL_DEL, listeners_[i]->fd, nullptr);
            close(listeners_[i]->fd);
            listeners_[i]->fd = -1;
            listeners_.erase(listeners_.begin() + i);
        } else {
            ++i;
        }
    }
    std::erase_if(connections_, [this](const std::shared_ptr<Connection>& c) {
        if (c->state_.load(std::memory_order_acquire) != Connection::kClosed) return false;
        // Closed is final, so nobody watches it again once this is done.
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, c->fd_, nullptr);
        if (c->roomWatched_) epoll_ctl(epollFd_, EPOLL_CTL_DEL, c->outFd_, nullptr);
        c->roomWatched_ = false;
        return true;
    });
}

void IoThread::Accept(ListenSource& listener)
{
    // Added to the list after the listener's lock is let go: Rebuild takes the two locks the
    // other way round.
    std::vector<std::shared_ptr<Connection>> accepted;
    {
        std::lock_guard<std::mutex> guard(listener.lock);
        if (listener.closed) return;
        for (;;) {
            int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                break;  // EAGAIN, or out of descriptors: the peer waits in the backlog
            }
            PeerCredentials peer;
            if (!ReadPeerCredentials(fd, peer) || !PeerAllowed(peer)) {
                debug::Printf("kavro: refusing a connection from pid %d (uid %u)\n", int(peer.pid), unsigned(peer.uid));
                close(fd);
                continue;
            }
            std::shared_ptr<Connection> c(new Connection(fd, peer, listener.handlers));
            if (c->outFd_ < 0 || !c->SendHello()) continue;
            Register(*c);
            accepted.push_back(std::move(c));
        }
    }
    if (accepted.empty()) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (std::shared_ptr<Connection>& c : accepted) connections_.push_back(std::move(c));
    }
    dirty_.store(true, std::memory_order_release);
}

void IoThread::Read(const std::shared_ptr<Connection>& c)
{
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        std::vector<uint8_t>& in = c->in_;
        if (in.size() - c->inEnd_ < kReadChunk) in.resize(c->inEnd_ + kReadChunk);
        size_t room = in.size() - c->inEnd_;
        ssize_t n = recv(c->fd_, in.data() + c->inEnd_, room, MSG_DONTWAIT);
        if (n > 0) {
            c->inEnd_ += size_t(n);
            if (!TakeFrames(c)) return;
            // A short read took all there was: the next poll tells when more comes.
            if (size_t(n) < room) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        Shut(c, nullptr);  // end of stream or a socket error: the peer is gone
        return;
    }
}

bool IoThread::TakeFrames(const std::shared_ptr<Connection>& c)
{
    std::vector<uint8_t>& in = c->in_;
    while (c->inEnd_ - c->inHead_ >= kFrameHeaderSize) {
        FrameHeader h;
        // Checked as soon as the header is here: an oversized length never makes us wait or allocate.
        if (!DecodeHeader(in.data() + c->inHead_, h)) {
            Shut(c, "malformed frame header");
            return false;
        }
        size_t total = 4 + size_t(h.length);
        if (c->inEnd_ - c->inHead_ < total) {
            if (c->inHead_ + total > in.size()) {
                // Make room for the whole frame at the front of the buffer.
                std::memmove(in.data(), in.data() + c->inHead_, c->inEnd_ - c->inHead_);
                c->inEnd_ -= c->inHead_;
                c->inHead_ = 0;
                if (total > in.size()) in.resize(total);
            }
            break;
        }
        const uint8_t* body = in.data() + c->inHead_ + kFrameHeaderSize;
        Frame f{h.type, h.sequence, std::vector<uint8_t>(body, body + h.PayloadSize())};
        c->inHead_ += total;
        if (!Dispatch(c, std::move(f))) return false;
    }
    if (c->inHead_ == c->inEnd_) {
        c->inHead_ = c->inEnd_ = 0;
        if (in.size() > 4 * kReadChunk) {
            in.resize(kReadChunk);
            in.shrink_to_fit();
        }
    } else if (c->inHead_ > 0) {
        // Keep the start of the next frame at the front, so the buffer does not creep.
        std::memmove(in.data(), in.data() + c->inHead_, c->inEnd_ - c->inHead_);
        c->inEnd_ -= c->inHead_;
        c->inHead_ = 0;
    }
    return true;
}

bool IoThread::Dispatch(const std::shared_ptr<Connection>& c, Frame&& frame)
{
    uint32_t state = c->state_.load(std::memory_order_acquire);
    if (frame.type == FrameType::Hello) {
        Hello hello;
        if (state != Connection::kHandshake || !DecodeHello(frame.payload, hello)) {
            Shut(c, "unexpected HELLO");
            return false;
        }
        // The peer must be the process the kernel says it is, and speak our protocol.
        uint64_t started = ProcessStartTime(c->peer_.pid);
        if (pid_t(hello.pid) != c->peer_.pid || hello.startTime != started || started == 0 ||
            hello.version != kProtocolVersion) {
            Shut(c, "HELLO that does not match the peer");
            return false;
        }
        c->peerStartTime_ = started;
        c->state_.store(Connection::kOpen, std::memory_order_release);
        kern::FutexWake(&c->state_, INT_MAX, false);
        return true;
    }
    if (state != Connection::kOpen) {
        Shut(c, "frame before HELLO");
        return false;
    }
    if (frame.type == FrameType::Reply) {
        c->CompleteRequest(std::move(frame));
    } else if (c->handlers_.frame) {
        c->handlers_.frame(c, std::move(frame));
    }
    return true;
}

void IoThread::Shut(const std::shared_ptr<Connection>& c, const char* malformed)
{
    if (malformed)
        debug::Printf("kavro: closing the connection to pid %d: %s\n", int(c->peer_.pid), malformed);
    // A sender that checked the state before this store fails on the shut socket instead;
    // one that waits for room is woken by the shutdown.
    bool wasOpen = c->state_.exchange(Connection::kClosed, std::memory_order_acq_rel) == Connection::kOpen;
    c->owed_.store(false, std::memory_order_relaxed);
    WatchReads(*c, false);
    shutdown(c->fd_, SHUT_RDWR);
    kern::FutexWake(&c->state_, INT_MAX, false);
    c->FailRequests();
    {
        std::lock_guard<std::mutex> guard(c->outLock_);
        c->out_.clear();
        c->out_.shrink_to_fit();
        c->outHead_ = 0;
        c->queued_.store(0, std::memory_order_release);
    }
    dirty_.store(true, std::memory_order_release);
    if (wasOpen && c->handlers_.closed) c->handlers_.closed(c);
    c->handlers_ = Handlers{};  // drops whatever the handlers hold
    c->in_.clear();
    c->in_.shrink_to_fit();
    // Shut by a thread that read it while waiting: the I/O thread forgets it too.
    if (!t_ioThread) Wake();
}

}  // namespace kp::rpc
