#include "platform/module/process_exit.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/module/module_attach.h"
#include "platform/module/process_exit_handler.h"

namespace kp {

namespace {

struct ExitState {
    std::mutex lock;
    std::vector<std::function<void()>> hooks;
    std::atomic<bool> exiting{false};
    std::atomic<pthread_t> exiter{};
};

ExitState& S()
{
    static ExitState* s = new ExitState;
    return *s;
}

void OnExit(int status, void*) { ProcessExit(status); }

// Hooked from the runtime's own constructor, for programs whose modules never attach.
__attribute__((constructor)) void HookExit() { module::detail::RegisterExitHandler(); }

}  // namespace

void ProcessExit(int code)
{
    ExitState& s = S();
    bool expected = false;
    if (!s.exiting.compare_exchange_strong(expected, true)) {
        if (pthread_equal(s.exiter.load(), pthread_self())) {
            std::fflush(nullptr);
            _exit(code);
        }
        for (;;) pause();  // the first caller ends the process
    }
    s.exiter.store(pthread_self());
    module::detail::DetachAll();
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> g(s.lock);
        hooks.swap(s.hooks);
    }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
    std::cout.flush();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // _exit skips the leak checker's own check at exit: run it here, with its exit status.
    if (__lsan_do_recoverable_leak_check() != 0 && code == 0) code = 23;
#endif
    _exit(code);
}

namespace module {

void AddExitHook(std::function<void()> hook)
{
    if (!hook) return;
    ExitState& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.hooks.push_back(std::move(hook));
}

namespace detail {

void RegisterExitHandler() { on_exit(OnExit, nullptr); }

}  // namespace detail

}  // namespace module

}  // namespace kp
