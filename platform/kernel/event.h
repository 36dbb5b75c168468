// Events: one 32-bit futex word each (bit 0 = signalled, the rest counts the sets), in the
// object for unnamed events and in a shared file mapping for named ones.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/base/types.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/wait.h"

#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x1F0003u

extern "C" {
// A name that exists returns it with ERROR_ALREADY_EXISTS (the flags are then ignored);
// a name of another kind fails with ERROR_INVALID_HANDLE.
KP_API HANDLE CreateEventA(void* securityAttributes, BOOL manualReset, BOOL initialState, const char* name);
// The access mask is not checked.
KP_API HANDLE OpenEventA(DWORD access, BOOL inheritHandle, const char* name);
KP_API BOOL SetEvent(HANDLE event);
KP_API BOOL ResetEvent(HANDLE event);
}

namespace kp::kern {

class NamedMapping;

struct EventState {
    std::atomic<uint32_t> word;
    uint32_t manualReset;
};

class Event final : public Object {
public:
    Event(bool manualReset, bool initialState);
    Event(std::unique_ptr<NamedMapping> mapping, std::string key);

    void Set();
    void Reset();

    bool Waitable() const override { return true; }
    Acquire TryAcquire(uint64_t& seen) override;
    Acquire WaitUntil(const Deadline& deadline) override;
    bool NeedsPolling() const override { return shared_; }
    // Every Set changes the word and wakes all its sleepers.
    std::atomic<uint32_t>* SharedWakeWord() override { return shared_ ? &state_->word : nullptr; }

private:
    ~Event() override;
    bool Manual() const { return state_->manualReset != 0; }

    EventState own_{};
    EventState* state_;
    bool shared_;
    std::unique_ptr<NamedMapping> mapping_;
    std::string key_;
};

}  // namespace kp::kern
