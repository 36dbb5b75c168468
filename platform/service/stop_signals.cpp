/*
 * Turns SIGTERM and SIGINT into ordinary function calls on a dedicated thread. HandleStopSignals
 * stores the fallback, blocks both signals and starts the thread once; the thread then loops in
 * sigwait and picks the target anew for each signal. The fallback is shared between caller and
 * thread under the lock in StopState.
 */
#include "platform/service/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <mutex>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/module/process_exit.h"
#include "platform/service/service_dispatcher.h"
#include "platform/service/service_types.h"

namespace kp::service {

namespace {

struct StopState {
    std::mutex lock;
    bool started = false;
    std::function<void()> localStop;
};

StopState& State()
{
    static auto* state = new StopState;  // immortal
    return *state;
}

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

DWORD SignalThread(void*)
{
    sigset_t set = StopSignals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (LPHANDLER_FUNCTION handler = detail::StopHandler()) {
            handler(SERVICE_CONTROL_STOP);
            continue;
        }
        std::function<void()> localStop;
        {
            std::lock_guard<std::mutex> guard(State().lock);
            // Copied under the lock and run after it is released, so the callback may itself call
            // HandleStopSignals without a deadlock.
            localStop = State().localStop;
        }
        if (localStop)
            localStop();
        else
            kp::ProcessExit(128 + sig);
    }
}

}  // namespace

bool HandleStopSignals(std::function<void()> localStop)
{
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.localStop = std::move(localStop);
    if (state.started) return true;
    sigset_t set = StopSignals();
    sigset_t old;
    // Blocked before CreateThread so that the new thread inherits the mask; sigwait needs the
    // signals blocked.
    pthread_sigmask(SIG_BLOCK, &set, &old);
    HANDLE thread = CreateThread(nullptr, 0, SignalThread, nullptr, 0, nullptr);
    if (!thread) {
        // Without the thread nobody would take the blocked signals, so the caller's former mask
        // comes back.
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return false;
    }
    CloseHandle(thread);
    state.started = true;
    return true;
}

}  // namespace kp::service
