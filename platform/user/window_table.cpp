/*
 * Keeps a shared reference to each window record from Allocate until Free, under a number the
 * shared table hands out and takes back.
 */
#include "platform/user/window_table.h"

#include "platform/user/message_queue.h"
#include "platform/user/shared_window_table.h"
#include "platform/user/window.h"

namespace kp::user {

uint32_t WindowTable::Allocate(std::shared_ptr<Window> window)
{
    uint32_t handle = SharedWindowTable::Get().Allocate(window->owner->ThreadId(), window->charset);
    // Zero is never stored, so Find(0) gives an empty pointer.
    if (handle != 0) windows_[handle] = std::move(window);
    return handle;
}

void WindowTable::Free(uint32_t handle)
{
    windows_.erase(handle);
    SharedWindowTable::Get().Free(handle);
}

std::shared_ptr<Window> WindowTable::Find(uint32_t handle) const
{
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second;
}

}  // namespace kp::user
