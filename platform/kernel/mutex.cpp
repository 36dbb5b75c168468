#include "platform/kernel/mutex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/errors.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/named_object.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace kp::kern {

namespace {
Acquire FromLockResult(pthread_mutex_t* m, int rc)
{
    switch (rc) {
    case 0: return Acquire::Yes;
    case EOWNERDEAD:
        // The owner ended without releasing: we own it now, in a usable state.
        pthread_mutex_consistent(m);
        return Acquire::Abandoned;
    case EBUSY:
    case ETIMEDOUT: return Acquire::No;
    case EAGAIN: SetLastError(ERROR_NOT_ENOUGH_MEMORY); return Acquire::Failed;  // recursion limit
    default: SetLastError(ERROR_INVALID_HANDLE); return Acquire::Failed;
    }
}

bool OwnedInThisProcess(const pthread_mutex_t* m)
{
    int owner = m->__data.__owner;
    if (owner <= 0) return false;
    struct stat st;
    return stat(("/proc/self/task/" + std::to_string(owner)).c_str(), &st) == 0;
}
}  // namespace

Mutex::Mutex(bool initialOwner) : m_(&own_), shared_(false)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&own_, &attr);
    pthread_mutexattr_destroy(&attr);
    if (initialOwner) pthread_mutex_lock(&own_);
}

Mutex::Mutex(std::unique_ptr<NamedMapping> mapping, std::string key)
    : m_(static_cast<pthread_mutex_t*>(mapping->State())), shared_(true), mapping_(std::move(mapping)),
      key_(std::move(key))
{
}

void Mutex::InitShared(pthread_mutex_t* m, bool initialOwner)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (initialOwner) pthread_mutex_lock(m);
}

Mutex::~Mutex()
{
    if (!shared_) return;
    RemoveLocalName(key_, this);
    // A thread of ours that still owns it keeps it in its robust list, which the C library
    // and the kernel walk later: the memory must stay mapped.
    if (OwnedInThisProcess(m_)) mapping_->KeepMapped();
}

bool Mutex::ReleaseOwnership()
{
    // A release by a thread that does not own it is refused before the unlock, which would
    // refuse it too, but only after the race detector took it for a wrong-thread unlock.
    if (m_->__data.__owner != gettid()) {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    int rc = pthread_mutex_unlock(m_);
    if (rc != 0) {
        SetLastError(rc == EPERM ? ERROR_NOT_OWNER : ERROR_INVALID_HANDLE);
        return false;
    }
    NotifyWaiters();
    return true;
}

Acquire Mutex::TryAcquire(uint64_t&) { return FromLockResult(m_, pthread_mutex_trylock(m_)); }

Acquire Mutex::WaitUntil(const Deadline& deadline)
{
    if (deadline.Infinite()) return FromLockResult(m_, pthread_mutex_lock(m_));
#if defined(__SANITIZE_THREAD__)
    // The race detector does not see pthread_mutex_clocklock: it is told of the lock here, or
    // the owner's unlock reads as the unlock of a mutex nobody holds.
    __tsan_mutex_pre_lock(m_, __tsan_mutex_try_lock);
#endif
    int rc = pthread_mutex_clocklock(m_, CLOCK_MONOTONIC, &deadline.At());
#if defined(__SANITIZE_THREAD__)
    const bool owned = rc == 0 || rc == EOWNERDEAD;
    __tsan_mutex_post_lock(m_, __tsan_mutex_try_lock | (owned ? 0 : __tsan_mutex_try_lock_failed), 0);
#endif
    return FromLockResult(m_, rc);
}

namespace {
bool IsMutex(Object* o) { return dynamic_cast<Mutex*>(o) != nullptr; }

Object* MakeNamedMutex(std::unique_ptr<NamedMapping> mapping, const std::string& key)
{
    return new Mutex(std::move(mapping), key);
}
}  // namespace

}  // namespace kp::kern

using namespace kp::kern;

extern "C" HANDLE CreateMutexA(void*, BOOL initialOwner, const char* name)
{
    if (!name || !*name) {
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(new Mutex(initialOwner != 0));
    }
    auto init = [&](void* state) { Mutex::InitShared(static_cast<pthread_mutex_t*>(state), initialOwner != 0); };
    return OpenNamedHandle(name, NamedKind::Mutex, true, init, MakeNamedMutex, IsMutex);
}

extern "C" HANDLE OpenMutexA(DWORD, BOOL, const char* name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenNamedHandle(name, NamedKind::Mutex, false, {}, MakeNamedMutex, IsMutex);
}

extern "C" BOOL ReleaseMutex(HANDLE mutex)
{
    auto m = ReferenceHandleAs<Mutex>(mutex);
    if (!m) return FALSE;
    return m->ReleaseOwnership() ? TRUE : FALSE;
}
