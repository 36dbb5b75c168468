/*
 * Implements manual-reset and auto-reset events on a single atomic word, which is changed by
 * compare-and-swap and slept on with a futex. The handle functions resolve a HANDLE to an Event
 * and call Set or Reset, while waiting threads go through TryAcquire and WaitUntil. Named and
 * unnamed events share this code, since state_ points either into the object or into a mapping.
 */
#include "platform/kernel/event.h"

#include <climits>
#include <new>

#include "platform/base/errors.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/named_object.h"

namespace kp::kern {

namespace {
constexpr uint32_t kSignalled = 1;
constexpr uint32_t kOneSet = 2;

uint32_t Sets(uint32_t word) { return word >> 1; }
}  // namespace

Event::Event(bool manualReset, bool initialState) : state_(&own_), shared_(false)
{
    own_.word.store(initialState ? kSignalled : 0);
    own_.manualReset = manualReset;
}

// state_ is declared before mapping_, so State() is read before the pointer is moved away;
// swapping the two members would break this.
Event::Event(std::unique_ptr<NamedMapping> mapping, std::string key)
    : state_(static_cast<EventState*>(mapping->State())), shared_(true), mapping_(std::move(mapping)),
      key_(std::move(key))
{
}

Event::~Event()
{
    if (shared_) RemoveLocalName(key_, this);
}

// Adds one to the set count and raises bit 0 in a single step: word 0 becomes 3, a reset makes it
// 2, and the next set makes it 5.
void Event::Set()
{
    uint32_t w = state_->word.load(std::memory_order_relaxed);
    while (!state_->word.compare_exchange_weak(w, (w + kOneSet) | kSignalled, std::memory_order_acq_rel)) {
    }
    // All sleepers wake, also for auto-reset: one of them takes the signal, and a sleeper
    // that dies between its wake-up and the take cannot swallow it for the others.
    FutexWake(&state_->word, INT_MAX, shared_);
    NotifyWaiters();
}

void Event::Reset() { state_->word.fetch_and(~kSignalled, std::memory_order_acq_rel); }

Acquire Event::TryAcquire(uint64_t& seen)
{
    uint32_t w = state_->word.load(std::memory_order_acquire);
    if (Manual()) {
        // A set during the wait releases the waiter even when a reset already followed it.
        if (seen == kNotSeen) seen = w;
        // With seen at 2, a set and a reset leave the word at 4: bit 0 is clear, but the count
        // went from 1 to 2, so the waiter is released.
        return (w & kSignalled) || Sets(w) != Sets(uint32_t(seen)) ? Acquire::Yes : Acquire::No;
    }
    while (w & kSignalled)
        if (state_->word.compare_exchange_weak(w, w & ~kSignalled, std::memory_order_acq_rel)) return Acquire::Yes;
    return Acquire::No;
}

Acquire Event::WaitUntil(const Deadline& deadline)
{
    uint64_t seen = kNotSeen;
    for (;;) {
        if (TryAcquire(seen) == Acquire::Yes) return Acquire::Yes;
        uint32_t w = state_->word.load(std::memory_order_acquire);
        if (w & kSignalled) continue;  // an auto-reset signal came between the take and the load
        // A set and reset may both fall between the take and the load; sleeping on this newer word
        // would miss them.
        if (Manual() && Sets(w) != Sets(uint32_t(seen))) continue;
        // A last try after the timeout still takes a signal that arrived right at the deadline.
        if (!FutexWait(&state_->word, w, deadline, shared_)) return TryAcquire(seen);
    }
}

namespace {
bool IsEvent(Object* o) { return dynamic_cast<Event*>(o) != nullptr; }

Object* MakeNamedEvent(std::unique_ptr<NamedMapping> mapping, const std::string& key)
{
    return new Event(std::move(mapping), key);
}
}  // namespace

}  // namespace kp::kern

using namespace kp::kern;

extern "C" HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char* name)
{
    if (!name || !*name) {
        // Clears an old error, so the caller does not mistake it for ERROR_ALREADY_EXISTS.
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(new Event(manualReset != 0, initialState != 0));
    }
    auto init = [&](void* state) {
        auto* s = new (state) EventState{};
        s->word.store(initialState ? 1 : 0);
        s->manualReset = manualReset != 0;
    };
    return OpenNamedHandle(name, NamedKind::Event, true, init, MakeNamedEvent, IsEvent);
}

extern "C" HANDLE OpenEventA(DWORD, BOOL, const char* name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenNamedHandle(name, NamedKind::Event, false, {}, MakeNamedEvent, IsEvent);
}

extern "C" BOOL SetEvent(HANDLE event)
{
    auto e = ReferenceHandleAs<Event>(event);
    if (!e) return FALSE;
    e->Set();
    return TRUE;
}

extern "C" BOOL ResetEvent(HANDLE event)
{
    auto e = ReferenceHandleAs<Event>(event);
    if (!e) return FALSE;
    e->Reset();
    return TRUE;
}
