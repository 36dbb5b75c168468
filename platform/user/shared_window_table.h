// The per-user window table RT/windows-v<layout version>.tab: one entry per window of every process of the user
// (handle, owner pid and start time, owner thread, charset, alive), so any process can tell
// whether a number a client handed over is a window, and whose. Guarded by a robust mutex in
// the file, so a process killed while it holds the lock does not stall the others.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/user/window_types.h"

namespace kp::user {

struct WindowOwner {
    pid_t pid = 0;
    uint64_t startTime = 0;
    DWORD threadId = 0;
    Charset charset = Charset::Wide;
};

class KP_API SharedWindowTable {
public:
    static constexpr uint32_t kSlots = 65536;
    static constexpr uint32_t kMaxGeneration = 0x7FFF;

    // Mapped on first use and kept for the life of the process.
    static SharedWindowTable& Get();

    // A new handle (16-bit slot + 15-bit generation, never 0) owned by this process, or 0 with
    // ERROR_NOT_ENOUGH_MEMORY when every entry belongs to a live process. Entries of processes
    // that died are taken over.
    uint32_t Allocate(DWORD threadId, Charset charset);
    // Ends an entry of this process; other handles are left alone.
    void Free(uint32_t handle);
    // The owner of a live entry whose process still runs; false for freed, stale or made-up
    // handles and for entries of dead processes.
    bool Lookup(uint32_t handle, WindowOwner& owner);

    struct Layout;

private:
    explicit SharedWindowTable(Layout* layout) : layout_(layout) {}
    Layout* layout_;
};

}  // namespace kp::user
