// Window handle numbers: 16-bit slot + 15-bit generation. A freed slot goes to the back of
// the free list and its generation moves on, so a stale handle stays invalid for a long time.
// The table is in-process; the shared per-user table of the cross-process step replaces
// Allocate/Free/Find behind the same interface.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/user/window_types.h"

namespace kp::user {

class Window;

// All members are called with the user lock held.
class WindowTable {
public:
    static constexpr uint32_t kSlots = 65536;
    static constexpr uint32_t kMaxGeneration = 0x7FFF;

    // 0 when the table is full.
    uint32_t Allocate(std::shared_ptr<Window> window);
    void Free(uint32_t handle);
    // Empty for a freed, stale or made-up handle.
    std::shared_ptr<Window> Find(uint32_t handle) const;

private:
    struct Entry {
        uint16_t generation = 1;
        std::shared_ptr<Window> window;
    };
    std::vector<Entry> entries_;
    std::deque<uint16_t> free_;
};

inline uint32_t HandleValue(HWND hwnd) { return uint32_t(reinterpret_cast<uintptr_t>(hwnd)); }
inline HWND HandleOf(uint32_t value) { return reinterpret_cast<HWND>(uintptr_t(value)); }

}  // namespace kp::user
