/*
 * Keeps a reference-counted record for each thread that needs one and turns its end into something
 * others can wait for. CreateThread starts Trampoline, which publishes the record, runs the entry
 * and finishes the record; other threads get theirs from CurrentThread, and a pthread key
 * destructor finishes it. Started fills the id map and Finish empties it, while done_ and started_
 * are futex words announcing those two moments.
 */
#include "platform/kernel/thread.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/escaped_exception.h"
#include "platform/kernel/handle_table.h"

namespace kp::kern {

struct ThreadAccess {
    static Thread* New() { return new Thread; }
    static void Start(Thread* t, LPTHREAD_START_ROUTINE fn, void* arg)
    {
        t->start_ = fn;
        t->parameter_ = arg;
    }
    static void Started(Thread* t);
    static void Finish(Thread* t, DWORD code);
    static DWORD Run(Thread* t) { return t->start_(t->parameter_); }
    static LPTHREAD_START_ROUTINE Entry(Thread* t) { return t->start_; }
    static std::atomic<uint32_t>& StartedWord(Thread* t) { return t->started_; }
};

namespace {

// The map holds no references. Finish removes an entry before the thread gives up its own
// reference, so a record found under the lock is still in memory.
struct ThreadMap {
    std::mutex lock;
    std::unordered_map<DWORD, Thread*> byId;
    pthread_key_t foreignKey;
};

void ForeignThreadEnded(void* record);

ThreadMap& Map()
{
    static ThreadMap* map = [] {
        auto* m = new ThreadMap;  // immortal
        pthread_key_create(&m->foreignKey, ForeignThreadEnded);
        return m;
    }();
    return *map;
}

thread_local Thread* t_self = nullptr;
std::atomic<ThreadEndHook> g_endHook{nullptr};

// Key destructor for threads that CreateThread did not start; their exit code is 0 and the end
// hook is not run. Clearing t_self lets a later destructor that calls CurrentThread get a new
// record instead of the released one.
void ForeignThreadEnded(void* record)
{
    auto* t = static_cast<Thread*>(record);
    ThreadAccess::Finish(t, 0);
    if (t_self == t) t_self = nullptr;
    t->Release();
}

DWORD RunEntry(Thread* t)
{
    try {
        return ThreadAccess::Run(t);
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation unwinds through here and must go on
    } catch (...) {
        // Zeroed so that the names stay null when dladdr finds nothing.
        Dl_info where{};
        void* entry = reinterpret_cast<void*>(ThreadAccess::Entry(t));
        bool named = dladdr(entry, &where) && where.dli_fname;
        debug::Printf("kavro: thread %u (entry %p%s%s%s%s) threw %s; the thread ends with code %u\n",
                      unsigned(t->Id()), entry, named ? " in " : "", named ? where.dli_fname : "",
                      where.dli_sname ? " " : "", where.dli_sname ? where.dli_sname : "",
                      DescribeCurrentException().c_str(), unsigned(ERROR_UNHANDLED_EXCEPTION));
        return ERROR_UNHANDLED_EXCEPTION;
    }
}

void* Trampoline(void* record)
{
    auto* t = static_cast<Thread*>(record);
    ThreadAccess::Started(t);
    DWORD code = RunEntry(t);
    // t_self is still set here, so the hook can use CurrentThread and reach the thread's queue
    // slot.
    if (ThreadEndHook hook = g_endHook.load(std::memory_order_acquire)) hook();
    ThreadAccess::Finish(t, code);
    t_self = nullptr;
    t->Release();  // the thread's own reference
    return nullptr;
}

}  // namespace

// Runs on the new thread itself, as gettid and t_self require. The id and the map entry come
// before the release store, so whoever sees started_ set can read the id and find the thread by
// it.
void ThreadAccess::Started(Thread* t)
{
    t->tid_ = DWORD(gettid());
    t_self = t;
    {
        ThreadMap& m = Map();
        std::lock_guard<std::mutex> lock(m.lock);
        m.byId[t->tid_] = t;
    }
    t->started_.store(1, std::memory_order_release);
    FutexWake(&t->started_, INT_MAX, false);
}

// The exit code is written before the release store of done_, so a reader that sees Finished()
// also sees the final code. The caller must still hold a reference, because a woken waiter may
// release its own at once.
void ThreadAccess::Finish(Thread* t, DWORD code)
{
    {
        ThreadMap& m = Map();
        std::lock_guard<std::mutex> lock(m.lock);
        auto it = m.byId.find(t->tid_);
        if (it != m.byId.end() && it->second == t) m.byId.erase(it);
    }
    t->exitCode_ = code;
    t->done_.store(1, std::memory_order_release);
    FutexWake(&t->done_, INT_MAX, false);
    t->NotifyWaiters();
}

void SetThreadEndHook(ThreadEndHook hook) { g_endHook.store(hook, std::memory_order_release); }

void Thread::Wake()
{
    // Sequentially consistent with the sleeper's side: either it sees the new word and does
    // not sleep, or this sees it counted and wakes it.
    wakeWord.fetch_add(1, std::memory_order_seq_cst);
    // One wake is enough, since only the owning thread sleeps on this word.
    if (sleepers.load(std::memory_order_seq_cst) != 0) FutexWake(&wakeWord, 1, false);
    if (pollSleepers.load(std::memory_order_seq_cst) != 0) {
        uint64_t one = 1;
        int fd = pollWakeFd_.load(std::memory_order_acquire);
        // Only an interrupted write is repeated. The descriptor does not block, and a full counter
        // is already readable, so the poller wakes anyway.
        while (fd >= 0 && write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

int Thread::PollWakeFd()
{
    int fd = pollWakeFd_.load(std::memory_order_acquire);
    if (fd >= 0) return fd;
    fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int none = -1;
    // Two threads may get here together. The loser closes its descriptor and returns the winner's,
    // which the failed exchange has stored in none. If eventfd fails, -1 is returned and the next
    // call tries again.
    if (fd >= 0 && !pollWakeFd_.compare_exchange_strong(none, fd, std::memory_order_acq_rel)) {
        close(fd);
        fd = none;
    }
    return fd;
}

Thread::~Thread()
{
    if (int fd = pollWakeFd_.load(std::memory_order_acquire); fd >= 0) close(fd);
}

// A finished thread stays signalled and taking it uses nothing up, so any number of waits succeed.
Acquire Thread::TryAcquire(uint64_t&) { return Finished() ? Acquire::Yes : Acquire::No; }

Acquire Thread::WaitUntil(const Deadline& deadline)
{
    // A thread that ends just before the wait begins is not missed: the futex sleeps only while
    // done_ is still 0. After a failed wait Finished() is asked once more, as the thread may have
    // ended right at the deadline.
    while (!Finished())
        if (!FutexWait(&done_, 0, deadline, false)) return Finished() ? Acquire::Yes : Acquire::No;
    return Acquire::Yes;
}

Thread& CurrentThread()
{
    if (t_self) return *t_self;
    Thread* t = ThreadAccess::New();  // this reference belongs to the thread until it ends
    ThreadAccess::Started(t);
    // The key's value is what makes ForeignThreadEnded run at thread exit. Threads from
    // CreateThread have t_self set already and do not get here, so they are not finished twice.
    pthread_setspecific(Map().foreignKey, t);
    return *t;
}

std::atomic<void*>& ThreadQueueSlot() { return CurrentThread().QueueSlot(); }

Ref<Thread> FindThread(DWORD threadId)
{
    ThreadMap& m = Map();
    std::lock_guard<std::mutex> lock(m.lock);
    auto it = m.byId.find(threadId);
    if (it == m.byId.end() || !it->second->TryAddRef()) return {};
    return Ref<Thread>(it->second);
}

}  // namespace kp::kern

using kp::kern::ThreadAccess;

extern "C" HANDLE CreateThread(void*, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                               DWORD flags, DWORD* threadId)
{
    if (!start || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    kp::kern::Thread* t = ThreadAccess::New();
    ThreadAccess::Start(t, start, parameter);
    t->AddRef();  // one for the handle, one for the running thread

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody calls pthread_join on these threads; waiting goes through the handle.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize) {
        // The size is raised to the minimum and then to whole pages: with 4096-byte pages, 1000000
        // becomes 245 * 4096 = 1003520. A stackSize of 0 keeps the default.
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        size_t size = stackSize < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : stackSize;
        // Rounding up near SIZE_MAX would wrap to a tiny size, and the thread would start anyway.
        size_t rounded = size > SIZE_MAX - (page - 1) ? size / page * page : (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, rounded);
    }
    // The new thread inherits the mask: asynchronous signals stay with the thread that waits for them.
    sigset_t all, old;
    sigfillset(&all);
    // These signals are raised by the thread's own faults; if they were blocked, a fault would
    // kill the process without running its handler.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&all, sig);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t id;
    int rc = pthread_create(&id, &attr, kp::kern::Trampoline, t);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The thread never ran, so its reference is dropped here along with the one meant for the
        // handle.
        t->Release();
        t->Release();
        kp::SetLastErrorFromErrno(rc);
        return nullptr;
    }
    // The id is the kernel tid, known once the thread runs; it is in the id map from then on.
    auto& started = ThreadAccess::StartedWord(t);
    // Even if the thread has already ended by now, the handle's reference keeps the record and its
    // id valid.
    while (started.load(std::memory_order_acquire) == 0)
        kp::kern::FutexWait(&started, 0, kp::kern::Deadline::After(INFINITE), false);
    if (threadId) *threadId = t->Id();
    return kp::kern::InsertHandle(t);
}

// The code is read only after Finished() is true. A thread that itself returns 259 looks the same
// as one still running; waiting on the handle tells them apart.
extern "C" BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode)
{
    auto t = kp::kern::ReferenceHandleAs<kp::kern::Thread>(thread);
    if (!t) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = t->Finished() ? t->ExitCode() : STILL_ACTIVE;
    return TRUE;
}
