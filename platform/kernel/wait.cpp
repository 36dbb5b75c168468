#include "platform/kernel/wait.h"

#include <vector>

#include "platform/base/errors.h"
#include "platform/kernel/handle_table.h"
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
}  // namespace

DWORD WaitAny(DWORD count, const HANDLE* handles, DWORD milliseconds, const std::function<bool()>& extra)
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
