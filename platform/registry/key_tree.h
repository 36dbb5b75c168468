// The in-memory content of one hive: keys with their values and subkeys, both in insertion
// order. Names compare without regard to ASCII case and keep the case they were created with.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace kp::registry {

struct Value {
    std::string name;  // "" is the default value
    DWORD type = 0;
    std::string data;  // the bytes as written
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys;

    Key* FindSubkey(std::string_view keyName) const;
    Key& AddSubkey(std::string keyName);
    // Removes the subkey with its whole tree; false when there is none.
    bool RemoveSubkey(std::string_view keyName);

    const Value* FindValue(std::string_view valueName) const;
    // Replaces the data of an existing value in place, else appends it. False when nothing changed.
    bool SetValue(std::string_view valueName, DWORD type, std::string data);
    bool RemoveValue(std::string_view valueName);

    // The key at `path` (components below this key), or null.
    Key* Find(const std::vector<std::string>& path);
};

// Splits "a\b\c" into its names. "" is the key itself; one trailing backslash is allowed.
// False for a leading backslash, an empty name or a control character in a name.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts);

}  // namespace kp::registry
