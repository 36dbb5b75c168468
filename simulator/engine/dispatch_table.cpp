/*
 * Collects handler rows in one vector and finds them by a linear search over both keys. Add checks
 * a whole list before it appends anything, so a refused list leaves the table as it was.
 */
#include "simulator/engine/dispatch_table.h"

// Zero stands for "no acknowledged key", so many rows may carry it without counting as duplicates.
bool DispatchTable::Taken(uint32_t key) const { return key != 0 && Find(key) != nullptr; }

bool DispatchTable::Add(std::span<const DispatchRow> rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const DispatchRow& row = rows[i];
        if (row.handler == nullptr || row.key == 0 || Taken(row.key) || Taken(row.ackKey)) {
            return false;
        }
        for (size_t j = 0; j < i; ++j) {  // duplicates inside the list itself
            if (rows[j].key == row.key || (row.ackKey != 0 && rows[j].ackKey == row.ackKey)) {
                return false;
            }
        }
    }
    rows_.insert(rows_.end(), rows.begin(), rows.end());
    return true;
}

CommandHandler DispatchTable::Find(uint32_t key) const {
    for (const DispatchRow& row : rows_) {
        if (row.key == key || (row.ackKey != 0 && row.ackKey == key)) {
            return row.handler;
        }
    }
    return nullptr;
}
