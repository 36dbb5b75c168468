// Module entry hooks: the stand-in for a library's entry point with process attach and detach.
//
//   BOOL MyEntry(HMODULE self, DWORD reason);   // DLL_PROCESS_ATTACH or DLL_PROCESS_DETACH
//   KP_MODULE_ENTRY(MyEntry);                   // once per module, at namespace scope
//
// The rule:
// - The macro only registers the hook from a static constructor; no hook runs there, and no
//   thread may be started from a static constructor (the loader holds its lock while
//   constructors run).
// - A module loaded with LoadLibraryA is attached after all its constructors, before
//   LoadLibraryA returns. An attach returning FALSE makes LoadLibraryA fail with
//   ERROR_DLL_INIT_FAILED; the module stays mapped but is never handed out.
// - A module linked at start is attached once, on first use: each of its exported functions
//   begins with KP_MODULE_USE(). LoadLibraryA, GetModuleHandleA and KP_MODULE_USE also attach
//   every module still waiting, in the order the modules registered. None of them may be
//   called from a static constructor.
// - Detach runs at process exit (kp::ProcessExit, in reverse attach order) or when FreeLibrary
//   drops the last reference of a module that LoadLibraryA attached. Work that must happen at
//   exit belongs in the detach hook: static destructors never run while threads still run.
#pragma once

#include <atomic>

#include "platform/base/types.h"

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u

// Marks the object file it is linked into; every module has its own.
extern "C" __attribute__((visibility("hidden"))) void* __dso_handle;

namespace kp::module {

using EntryFunction = BOOL (*)(HMODULE self, DWORD reason);

// Registers the entry hook of the module that holds `addressInModule`. Returns 0.
KP_API int RegisterEntry(const void* addressInModule, EntryFunction entry);
// Attaches the module that holds `addressInModule` (and every module still waiting) unless
// that has happened. Waits while another thread attaches it. True when the module is attached
// (or has no hook); false when its attach failed or is running on this very thread.
KP_API bool EnsureAttached(const void* addressInModule);

}  // namespace kp::module

#define KP_MODULE_ENTRY(fn) \
    [[maybe_unused]] static const int kp_module_entry_registration_ = ::kp::module::RegisterEntry(&__dso_handle, fn)

#define KP_MODULE_USE()                                                                  \
    do {                                                                                 \
        static std::atomic<bool> kp_module_attached_{false};                             \
        if (!kp_module_attached_.load(std::memory_order_acquire) &&                      \
            ::kp::module::EnsureAttached(&__dso_handle))                                 \
            kp_module_attached_.store(true, std::memory_order_release);                  \
    } while (0)
