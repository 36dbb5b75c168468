#include "platform/user/window_table.h"

namespace kp::user {

uint32_t WindowTable::Allocate(std::shared_ptr<Window> window)
{
    uint32_t slot;
    if (!free_.empty()) {
        slot = free_.front();
        free_.pop_front();
    } else if (entries_.size() < kSlots) {
        slot = uint32_t(entries_.size());
        entries_.emplace_back();
    } else {
        return 0;
    }
    Entry& e = entries_[slot];
    e.window = std::move(window);
    return (uint32_t(e.generation) << 16) | slot;
}

void WindowTable::Free(uint32_t handle)
{
    uint32_t slot = handle & 0xFFFF;
    Entry& e = entries_[slot];
    e.window.reset();
    e.generation = e.generation >= kMaxGeneration ? 1 : uint16_t(e.generation + 1);
    free_.push_back(uint16_t(slot));
}

std::shared_ptr<Window> WindowTable::Find(uint32_t handle) const
{
    uint32_t slot = handle & 0xFFFF;
    uint32_t generation = handle >> 16;
    if (generation == 0 || generation > kMaxGeneration || slot >= entries_.size()) return {};
    const Entry& e = entries_[slot];
    if (e.generation != generation) return {};
    return e.window;
}

}  // namespace kp::user
