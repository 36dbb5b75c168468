// Calls that Ctrl+C can leave: Python runs its signal handlers on the main thread only, and
// only between calls. A method call or put made on the main thread therefore runs on a helper
// thread while the main thread waits in short slices and checks for signals; a KeyboardInterrupt
// leaves the call running to its end on the helper, which then frees what it holds. Property
// reads, and every call from another thread, run directly.
#pragma once

#include <functional>
#include <memory>

namespace kavroqx {

// Records the interpreter's main thread (called at import, which runs there).
void NoteMainThread();

// Whether a call made now runs through RunInterruptible.
bool CallsAreInterruptible();

// Runs `call` on a helper thread and waits for it with the interpreter's lock released;
// raises Python's exception (pybind11::error_already_set) when a signal handler raised one.
// `keep` is held until the call ends, also when the caller has gone: it owns what `call` uses.
void RunInterruptible(std::shared_ptr<void> keep, std::function<void()> call);

}  // namespace kavroqx
