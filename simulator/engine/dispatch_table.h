// The command dispatch table, assembled from the row lists of the accessory modules.
#pragma once

#include <span>
#include <vector>

#include "simulator/engine/command_handler.h"

class DispatchTable {
public:
    // False (nothing added) when a key of `rows` is taken already.
    bool Add(std::span<const DispatchRow> rows);
    // The handler whose key or acknowledged key is `key`; null when no module answers it.
    CommandHandler Find(uint32_t key) const;

private:
    bool Taken(uint32_t key) const;
    std::vector<DispatchRow> rows_;
};
