#include "platform/kernel/wait.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/sleep_hook.h"
#include "platform/kernel/thread.h"

namespace kp::kern {

namespace {
// A change made by another process (or a mutex owner's death) is seen within this re-check,
// unless every such object has a shared wake word to sleep on.
constexpr DWORD kPollMs = 2;

std::atomic<bool> g_vectoredWaitMissing{false};

DWORD ResultOf(Acquire a, DWORD index)
{
    switch (a) {
    case Acquire::Yes: return WAIT_OBJECT_0 + index;
    case Acquire::Abandoned: return WAIT_ABANDONED_0 + index;
    case Acquire::No: return WAIT_TIMEOUT;
    case Acquire::Failed: break;
    }
    return WAIT_FAILED;
}
thread_local SleepHook* t_hook = nullptr;

DWORD Wait(DWORD count, const HANDLE* handles, DWORD milliseconds, const std::function<bool()>& extra, bool hooked)
{
    if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles) || (count == 0 && !extra)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<Ref<Object>> objects;
    objects.reserve(count);
    bool poll = false;
    bool sleepOnWords = true;  // every object that needs polling has a shared wake word
    for (DWORD i = 0; i < count; ++i) {
        Ref<Object> o = ReferenceHandle(handles[i]);
        if (!o) return WAIT_FAILED;
        if (!o->Waitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (o->NeedsPolling()) {
            poll = true;
            sleepOnWords = sleepOnWords && o->SharedWakeWord() != nullptr;
        }
        objects.push_back(std::move(o));
    }

    Thread& self = CurrentThread();
    for (auto& o : objects) o->AddWaiter(&self);
    std::vector<uint64_t> seen(count, Object::kNotSeen);
    // The thread's own word first, then the shared word of each object that needs polling.
    std::vector<FutexWord> words;
    if (poll && sleepOnWords && !g_vectoredWaitMissing.load(std::memory_order_relaxed)) {
        words.push_back({&self.wakeWord, 0, false});
        for (auto& o : objects)
            if (o->NeedsPolling()) words.push_back({o->SharedWakeWord(), 0, true});
    }
    Deadline deadline = Deadline::After(milliseconds);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        // Read before checking, so a signal that comes after the check ends the sleep at once.
        uint32_t seq = self.wakeWord.load(std::memory_order_acquire);
        for (FutexWord& w : words) w.expected = w.word->load(std::memory_order_acquire);
        bool done = false;
        for (DWORD i = 0; i < count && !done; ++i) {
            Acquire a = objects[i]->TryAcquire(seen[i]);
            if (a != Acquire::No) {
                result = ResultOf(a, i);
                done = true;
            }
        }
        if (done) break;
        if (extra && extra()) {
            result = WAIT_OBJECT_0 + count;
            break;
        }
        if (deadline.Passed()) {
            result = WAIT_TIMEOUT;
            break;
        }
        if (SleepHook* hook = hooked ? t_hook : nullptr) {
            // The hook sleeps on the thread's word and its sockets; objects of other processes
            // are re-checked at the polling pace meanwhile. What the hook hands on must not
            // reach it again on this thread.
            const Deadline until = poll ? deadline.Capped(kPollMs) : deadline;
            t_hook = nullptr;
            hook->Sleep(self, seq, until);
            t_hook = hook;
            continue;
        }
        self.sleepers.fetch_add(1, std::memory_order_seq_cst);
        bool missing = false;
        if (!words.empty()) {
            words[0].expected = seq;
            FutexWaitAny(words.data(), unsigned(words.size()), deadline, missing);
        } else {
            FutexWait(&self.wakeWord, seq, poll ? deadline.Capped(kPollMs) : deadline, false);
        }
        self.sleepers.fetch_sub(1, std::memory_order_seq_cst);
        if (missing) {
            g_vectoredWaitMissing = true;
            words.clear();
        }
    }
    for (auto& o : objects) o->RemoveWaiter(&self);
    return result;
}

}  // namespace

DWORD WaitAny(DWORD count, const HANDLE* handles, DWORD milliseconds, const std::function<bool()>& extra)
{
    return Wait(count, handles, milliseconds, extra, false);
}

DWORD WaitAnyHooked(DWORD count, const HANDLE* handles, DWORD milliseconds, const std::function<bool()>& extra)
{
    return Wait(count, handles, milliseconds, extra, true);
}

void SleepOnWord(Thread& self, uint32_t seq, const Deadline& deadline)
{
    self.sleepers.fetch_add(1, std::memory_order_seq_cst);
    FutexWait(&self.wakeWord, seq, deadline, false);
    self.sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

SleepHook* SetSleepHook(SleepHook* hook) { return std::exchange(t_hook, hook); }

SleepHook* CurrentSleepHook() { return t_hook; }

void YieldSleepHook()
{
    if (t_hook) t_hook->Yield();
}

bool PollAwake(Thread& self, uint32_t seq, pollfd* fds, size_t count, const Deadline& deadline)
{
    constexpr size_t kMax = kMaxPollFds;
    pollfd all[kMax + 1];
    if (count > kMax) count = kMax;
    for (size_t i = 0; i < count; ++i) all[i] = fds[i];
    int wakeFd = self.PollWakeFd();
    all[count] = pollfd{wakeFd, POLLIN, 0};
    // Without a wake descriptor, a short slice stands in for it.
    const Deadline until = wakeFd < 0 ? deadline.Capped(kPollMs) : deadline;
    timespec rel{};
    if (!until.Infinite()) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t ns = (int64_t(until.At().tv_sec) - now.tv_sec) * 1000000000 + (until.At().tv_nsec - now.tv_nsec);
        if (ns < 0) ns = 0;
        rel.tv_sec = time_t(ns / 1000000000);
        rel.tv_nsec = decltype(rel.tv_nsec)(ns % 1000000000);
    }
    // Sequentially consistent with Wake(): either we see the moved word or it sees us here.
    self.pollSleepers.fetch_add(1, std::memory_order_seq_cst);
    if (self.wakeWord.load(std::memory_order_seq_cst) != seq) {
        self.pollSleepers.fetch_sub(1, std::memory_order_seq_cst);
        return false;
    }
    int ready = ppoll(all, wakeFd < 0 ? count : count + 1, until.Infinite() ? nullptr : &rel, nullptr);
    self.pollSleepers.fetch_sub(1, std::memory_order_seq_cst);
    if (ready > 0 && wakeFd >= 0 && all[count].revents) {
        uint64_t n;
        while (read(wakeFd, &n, sizeof n) < 0 && errno == EINTR) {
        }
    }
    for (size_t i = 0; i < count; ++i) fds[i].revents = ready > 0 ? all[i].revents : 0;
    return true;
}

}  // namespace kp::kern

extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    using namespace kp::kern;
    Ref<Object> o = ReferenceHandle(handle);
    if (!o) return WAIT_FAILED;
    if (!o->Waitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return ResultOf(o->WaitUntil(Deadline::After(milliseconds)), 0);
}

extern "C" DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (waitAll || count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return kp::kern::WaitAny(count, handles, milliseconds, {});
}
