// Apartments: a thread that called CoInitialize(Ex) apartment-threaded is a single-threaded
// apartment (STA) whose objects run only on it; every other thread belongs to the one
// multithreaded apartment (MTA). Calls from elsewhere into an STA object are queued to the
// STA and announced to its hidden window, so they run in whatever message loop the thread
// sits in, and in the modal wait of its own outgoing calls.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/errors.h"
#include "platform/user/window_types.h"

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

extern "C" {
// Same as CoInitializeEx(reserved, COINIT_APARTMENTTHREADED).
// An STA gets its apartment window here (E_OUTOFMEMORY, not counted, when none is left).
KP_API HRESULT CoInitialize(LPVOID reserved);
// S_OK the first time on a thread, S_FALSE when nested (each needs its CoUninitialize),
// RPC_E_CHANGED_MODE when the model differs from the thread's current one (not counted).
KP_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// The last one of an STA fails its queued incoming calls with RPC_E_DISCONNECTED, refuses
// new ones, destroys the apartment window and drops the objects it exported.
KP_API void CoUninitialize();
}

namespace kp::rpc {
class Connection;
}

namespace kp::com {

// Successful CoInitialize(Ex) calls on this thread not yet balanced by CoUninitialize.
KP_API int ThreadInitCount();

// The calling thread works for the runtime (the call pool), before its CoInitializeEx: its
// apartment is not one of the application's. When the application's last apartment ends, the
// objects of the process that only other processes still hold are released at once.
KP_API void MarkRuntimeThread();

class Channel;

class KP_API Apartment : public std::enable_shared_from_this<Apartment> {
public:
    // Work for the apartment's thread; `status` is S_OK to run it, RPC_E_DISCONNECTED when
    // the apartment closed before it ran.
    using Work = std::function<void(HRESULT status)>;

    // This thread's STA, else the MTA.
    static std::shared_ptr<Apartment> Current();
    static std::shared_ptr<Apartment> Mta();

    bool IsSta() const { return sta_; }
    bool IsCurrent() const;
    // The channel that delivers requests to this apartment.
    std::shared_ptr<Channel> ChannelTo();

    // On the calling thread: a new STA with its window; null when no window could be made.
    static std::shared_ptr<Apartment> OpenSta();

    // Queues work for the STA's thread and rings its window once for it; false once the
    // apartment has closed.
    bool Post(Work work);
    // On the STA's thread (the window's doorbell): runs the oldest queued work. False when
    // there was none.
    bool RunNext();
    // Whether more work waits in the queue (the thread that runs it need not hurry with
    // what it does for the one at hand).
    bool HasQueuedWork();
    // The connections the STA's calls from other processes came on lately: its message waits
    // read them all themselves, so the next call on any of them needs no other thread to
    // reach it.
    void NoteCallSource(const std::shared_ptr<rpc::Connection>& source);
    // Fills `out` with those still open, and forgets the rest.
    void CallSources(std::vector<std::shared_ptr<rpc::Connection>>& out);

    // The modal wait: returns when `doneEvent` (may be null) is signalled or `done` holds.
    // Meanwhile an STA runs its incoming calls and incoming sent messages, and nothing else:
    // its other posted messages stay queued in order. Any other thread runs only the sent
    // messages for its own windows. RPC_E_TIMEOUT after KAVRO_CALL_TIMEOUT_MS when that is set.
    static HRESULT WaitForReply(const std::function<bool()>& done, void* doneEvent);

    explicit Apartment(bool sta) : sta_(sta) {}
    ~Apartment();
    // On the STA's thread, at its last CoUninitialize.
    void Close();
    // The window went away without Close (its thread ended): queued work fails, new work is
    // refused.
    void Abandon();

private:
    const bool sta_;
    std::mutex mutex_;
    bool closed_ = false;
    HWND window_ = nullptr;  // the STA's window while open
    std::deque<Work> queue_;
    std::shared_ptr<Channel> channel_;
    std::vector<std::weak_ptr<rpc::Connection>> callSources_;
};

}  // namespace kp::com

// The modal wait as the rest of the tree calls it, naming its row of docs/reentrancy.md.
#include "platform/com/runtime/serving_wait.h"
