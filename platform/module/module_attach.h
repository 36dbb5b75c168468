// Internal: the attach state of modules, shared by the library functions and process exit.
#pragma once

#include "platform/base/types.h"

namespace kp::module::detail {

// Attaches every module that registered a hook and waits, in registration order. Does nothing
// while this thread is inside a dlopen of LoadLibraryA (constructors are still running).
void AttachPending();
// For LoadLibraryA: attaches what waits, then `base` (again, when FreeLibrary detached it), and
// takes a reference with `dl`, the loader handle (may be null). False (last error set, `dl`
// closed) when the attach of `base` failed now or earlier.
bool AttachForLoad(void* base, void* dl);
// True when the module at `base` must not be handed out (its attach failed).
bool AttachFailed(void* base);
// Drops one reference; the last one of a module attached by LoadLibraryA runs its detach.
// False when `base` holds no reference.
bool ReleaseReference(void* base);
// Loader handle of a module LoadLibraryA loaded (null otherwise).
void* LoaderHandle(void* base);
// Process exit: detach every attached module, newest first.
void DetachAll();

// Marks this thread as inside LoadLibraryA's dlopen.
struct LoadingScope {
    LoadingScope();
    ~LoadingScope();
};

}  // namespace kp::module::detail
