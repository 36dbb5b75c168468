// This process's windows by handle. The numbers come from the per-user shared table (16-bit
// slot + 15-bit generation), so a client's window handle means the same in every process.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/user/window_types.h"

namespace kp::user {

class Window;

// All members are called with the user lock held.
class WindowTable {
public:
    // 0 with the last error set when no handle is left. Uses the window's owner and charset.
    uint32_t Allocate(std::shared_ptr<Window> window);
    void Free(uint32_t handle);
    // Empty for a freed, stale or made-up handle and for windows of other processes.
    std::shared_ptr<Window> Find(uint32_t handle) const;

private:
    std::unordered_map<uint32_t, std::shared_ptr<Window>> windows_;
};

inline uint32_t HandleValue(HWND hwnd) { return uint32_t(reinterpret_cast<uintptr_t>(hwnd)); }
inline HWND HandleOf(uint32_t value) { return reinterpret_cast<HWND>(uintptr_t(value)); }

}  // namespace kp::user
