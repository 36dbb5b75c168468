// Internal: the registry-script language of the registrar, parsed into a tree before anything
// is written, so a script with a fault changes nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace kp::registry {

struct ScriptValue {
    std::string name;  // empty: the key's default value
    DWORD type = REG_SZ;
    std::string text;  // REG_SZ
    DWORD number = 0;  // REG_DWORD
};

enum class KeyMode { Normal, ForceRemove, NoRemove, Delete };

struct ScriptKey {
    std::string name;
    KeyMode mode = KeyMode::Normal;
    bool hasDefault = false;
    ScriptValue defaultValue;
    std::vector<ScriptValue> values;
    std::vector<ScriptKey> children;
};

struct ScriptRoot {
    HKEY hive;
    std::vector<ScriptKey> keys;
};

using Replacements = std::vector<std::pair<std::string, std::string>>;

struct ParseResult {
    bool ok = false;
    std::string error;  // "line 3: ..." when not ok
    std::vector<ScriptRoot> roots;
};

// %NAME% is replaced from `replacements` (names compare without regard to case) and "%%"
// gives "%". An unknown name is an error unless `keepUnknown`, which leaves it as written.
ParseResult ParseScript(std::string_view script, const Replacements& replacements, bool keepUnknown = false);

}  // namespace kp::registry
