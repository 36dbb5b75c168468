// The hive files shared by the processes of one user. Readers use a parsed copy that is
// checked against the file (inode, modification time, size) at every call under a shared
// lock; writers take `<hive>.lock` exclusively, reload a changed file, apply the change, write
// a temporary file beside the hive and rename it over the hive, so a crash never leaves a torn
// hive and two writers never lose each other's changes. fsync waits for Sync().
#pragma once

#include <functional>

#include "platform/base/types.h"
#include "platform/registry/key_tree.h"

namespace kp::registry {

enum class HiveId { Classes = 0, User = 1, Machine = 2 };
constexpr int kHiveCount = 3;

class HiveStore {
public:
    // Runs `read` on the current content. ERROR_BADDB when the file cannot be parsed (the
    // file is left as it is), other Win32 codes when it cannot be read.
    static LONG Read(HiveId hive, const std::function<LONG(Key& root)>& read);
    // Runs `change` on the current content under the exclusive lock; when it returns
    // ERROR_SUCCESS and sets `changed`, writes the hive through before returning.
    static LONG Write(HiveId hive, const std::function<LONG(Key& root, bool& changed)>& change);
    // Makes what this process wrote to the hive durable (file and folder fsync).
    static LONG Sync(HiveId hive);
};

// Gathers a process's changes while it lives (registering a module writes thousands of keys):
// the first change of a hive takes its lock and keeps it, the changes stay in this process's
// copy, and the last batch's end writes each changed hive once and makes it durable. Other
// processes wait for the hive meanwhile; this process's threads see the changes at once.
class KP_API WriteBatch {
public:
    WriteBatch();
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    // Ends the batch early; the first error writing a hive (the destructor drops it).
    LONG End();

private:
    bool ended_ = false;
};

// A seam for tests: `hook` runs after a new hive is written beside the old one and before it
// is renamed over it (a test makes the writer die there). Null removes it.
KP_API void SetBeforeRenameHook(void (*hook)());

}  // namespace kp::registry
