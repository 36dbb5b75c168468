// Internal: the per-process cache of parsed ini files, validated against the file at every use,
// the locked replacement of a file, and this thread's deferred writes.
#pragma once

#include <optional>
#include <string>

#include "platform/base/types.h"

namespace kp::profile::store {

// The value, or nullopt (last error ERROR_FILE_NOT_FOUND, or why the file could not be read).
std::optional<std::string> Read(const std::string& file, const std::string& section, const std::string& key);
// 0 or the Win32 code (also the last error). Deferred while this thread has a batch open.
DWORD Write(const std::string& file, const std::string& section, const std::string& key, const std::string& value);

// True for the outermost level of this thread.
bool BeginBatch();
// Ends one level; the outermost writes the deferred changes. 0 or the first failure's code.
DWORD EndBatch(bool outermost);
DWORD CommitBatch();

}  // namespace kp::profile::store
