// Reference-counted kernel objects behind HANDLEs, with the list of this process's threads
// waiting on several objects at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/types.h"
#include "platform/kernel/futex.h"

namespace kp::kern {

class Thread;

enum class Acquire { No, Yes, Abandoned, Failed };

class KP_API Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Fails when the count already reached zero (the object is being destroyed).
    bool TryAddRef();
    void Release();

    // Called when the handle that held this reference is closed (each handle holds its own).
    virtual void HandleClosed() {}

    virtual bool Waitable() const { return false; }
    // Takes the object when it is signalled (auto-reset events and mutexes are consumed).
    // `seen` is kNotSeen at the start of a wait; an object may keep state in it between calls.
    static constexpr uint64_t kNotSeen = UINT64_MAX;
    virtual Acquire TryAcquire(uint64_t& seen);
    // Exact wait for this one object: No when the deadline passed.
    virtual Acquire WaitUntil(const Deadline& deadline);
    // True when the object can become signalled without an in-process notification
    // (another process, or the death of a mutex owner).
    virtual bool NeedsPolling() const { return false; }
    // For an object that needs polling: a word in shared memory that every change of its state
    // alters and wakes (FUTEX_WAKE), so a wait on several objects can sleep on it instead of
    // polling. Null when changes may come without a wake (a mutex owner's death).
    virtual std::atomic<uint32_t>* SharedWakeWord() { return nullptr; }

    void AddWaiter(Thread* waiter);
    void RemoveWaiter(Thread* waiter);

protected:
    Object() = default;
    virtual ~Object() = default;
    // Wakes this process's multi-object waiters after a state change.
    void NotifyWaiters();

private:
    std::atomic<int32_t> refs_{1};
    std::mutex waitersLock_;
    std::vector<Thread*> waiters_;
};

// Owning pointer holding one reference.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) : p_(adopted) {}
    Ref(const Ref& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept { std::swap(p_, o.p_); return *this; }
    ~Ref() { if (p_) p_->Release(); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* release() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

}  // namespace kp::kern
