// Open key handles. A handle names its key by hive and path, resolved again at every call, so
// it stays valid while other processes rewrite the hive. Handle values are table ids that are
// never reused, so a closed or made-up handle is refused instead of dereferenced.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/hive_store.h"
#include "platform/registry/registry.h"

namespace kp::registry {

struct KeyRef {
    HiveId hive = HiveId::User;
    std::vector<std::string> path;  // below the hive's root
    bool predefined = false;
};

class KeyHandles {
public:
    static HKEY Add(KeyRef ref);
    // Resolves open handles and the predefined roots; false for anything else.
    static bool Get(HKEY key, KeyRef& ref);
    // Remembers that the key changed the store, so closing it syncs the hive.
    static void MarkChanged(HKEY key);
    // False when the handle is not open; `changed` tells whether it changed the store.
    static bool Remove(HKEY key, HiveId& hive, bool& changed);
};

}  // namespace kp::registry
