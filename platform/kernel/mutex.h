// Mutexes: recursive and owned by a thread. Named ones are robust and process-shared, so the
// end of the owning thread or process abandons them (the next waiter owns them and reads
// WAIT_ABANDONED).
#pragma once

#include <pthread.h>

#include <memory>
#include <string>

#include "platform/base/types.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/wait.h"

#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x1F0001u

extern "C" {
// A name that exists returns it with ERROR_ALREADY_EXISTS and initialOwner is ignored;
// a name of another kind fails with ERROR_INVALID_HANDLE.
KP_API HANDLE CreateMutexA(void* securityAttributes, BOOL initialOwner, const char* name);
// The access mask is not checked.
KP_API HANDLE OpenMutexA(DWORD access, BOOL inheritHandle, const char* name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex.
KP_API BOOL ReleaseMutex(HANDLE mutex);
}

namespace kp::kern {

class NamedMapping;

class Mutex final : public Object {
public:
    explicit Mutex(bool initialOwner);
    Mutex(std::unique_ptr<NamedMapping> mapping, std::string key);

    // Gives up one level of ownership (ReleaseMutex).
    bool ReleaseOwnership();

    bool Waitable() const override { return true; }
    Acquire TryAcquire(uint64_t& seen) override;
    Acquire WaitUntil(const Deadline& deadline) override;
    bool NeedsPolling() const override { return shared_; }

    // Prepares a new named mutex in shared memory.
    static void InitShared(pthread_mutex_t* m, bool initialOwner);

private:
    ~Mutex() override;

    pthread_mutex_t own_;
    pthread_mutex_t* m_;
    bool shared_;
    std::unique_ptr<NamedMapping> mapping_;
    std::string key_;
};

}  // namespace kp::kern
