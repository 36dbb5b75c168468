// The page refresh table: which page of the main window shows the state a command changes.
// A refresh key is the command code << 8 | the device code.
#pragma once

#include <cstdint>
#include <span>

struct RefreshEntry {
    uint16_t key;
    uint16_t reserved;  // always 0
    int32_t pageId;
};
static_assert(sizeof(RefreshEntry) == 8);

// Every row, the final row of key 0 included.
std::span<const RefreshEntry> RefreshTable();
// 0 when a row holds `key` and `pageId`, else 1; scans up to the row of key 0.
int FindRefreshEntry(uint16_t key, int32_t pageId);
