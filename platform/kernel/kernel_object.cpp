/*
 * Provides the reference count, the default wait answers and the waiter list of kernel objects. An
 * object that does not override the wait methods fails with ERROR_INVALID_HANDLE.
 */
#include "platform/kernel/kernel_object.h"

#include <algorithm>

#include "platform/base/errors.h"
#include "platform/kernel/thread.h"

namespace kp::kern {

bool Object::TryAddRef()
{
    int32_t n = refs_.load(std::memory_order_relaxed);
    // A failed exchange reloads n, so a count that drops to 0 meanwhile ends the loop and is not
    // revived.
    while (n > 0)
        if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
    return false;
}

void Object::Release()
{
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

Acquire Object::TryAcquire(uint64_t&)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return Acquire::Failed;
}

Acquire Object::WaitUntil(const Deadline&)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return Acquire::Failed;
}

void Object::AddWaiter(Thread* waiter)
{
    std::lock_guard<std::mutex> lock(waitersLock_);
    waiters_.push_back(waiter);
}

void Object::RemoveWaiter(Thread* waiter)
{
    std::lock_guard<std::mutex> lock(waitersLock_);
    auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
    if (it != waiters_.end()) waiters_.erase(it);
}

void Object::NotifyWaiters()
{
    // Holding the lock keeps RemoveWaiter from returning while its thread is being woken.
    std::lock_guard<std::mutex> lock(waitersLock_);
    for (Thread* w : waiters_) w->Wake();
}

}  // namespace kp::kern
