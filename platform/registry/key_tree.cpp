/*
 * Searches and changes the in-memory key tree and splits key paths. Searches are linear and ignore
 * case, and SplitKeyPath yields the names that Find follows level by level. Nothing here locks, so
 * threads that share a tree must exclude each other themselves.
 */
#include "platform/registry/key_tree.h"

#include <algorithm>

#include "platform/base/text.h"

namespace kp::registry {

Key* Key::FindSubkey(std::string_view keyName) const
{
    for (const auto& k : subkeys)
        if (kp::text::EqualNoCase(k->name, keyName)) return k.get();
    return nullptr;
}

// Does not look for an existing key of that name. Call FindSubkey first, as ParseHive does, or a
// second key ends up hidden behind the first.
Key& Key::AddSubkey(std::string keyName)
{
    subkeys.push_back(std::make_unique<Key>());
    subkeys.back()->name = std::move(keyName);
    return *subkeys.back();
}

bool Key::RemoveSubkey(std::string_view keyName)
{
    auto it = std::find_if(subkeys.begin(), subkeys.end(),
                           [&](const auto& k) { return kp::text::EqualNoCase(k->name, keyName); });
    if (it == subkeys.end()) return false;
    subkeys.erase(it);
    return true;
}

// The result points into the values vector, so adding or removing a value can leave it dangling.
const Value* Key::FindValue(std::string_view valueName) const
{
    for (const auto& v : values)
        if (kp::text::EqualNoCase(v.name, valueName)) return &v;
    return nullptr;
}

bool Key::SetValue(std::string_view valueName, DWORD type, std::string data)
{
    for (auto& v : values) {
        if (!kp::text::EqualNoCase(v.name, valueName)) continue;
        // A name that differs just in case counts as the same value, and the stored spelling
        // stays.
        if (v.type == type && v.data == data) return false;
        v.type = type;
        v.data = std::move(data);
        return true;
    }
    values.push_back(Value{std::string(valueName), type, std::move(data)});
    return true;
}

bool Key::RemoveValue(std::string_view valueName)
{
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const Value& v) { return kp::text::EqualNoCase(v.name, valueName); });
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

Key* Key::Find(const std::vector<std::string>& path)
{
    Key* k = this;
    for (const auto& part : path) {
        k = k->FindSubkey(part);
        if (!k) return nullptr;
    }
    return k;
}

bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts)
{
    parts.clear();
    // "a\b\" gives a and b, while "a\\b" has an empty name in the middle and is refused. After a
    // refusal, parts may still hold the names before the fault.
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (path.empty()) return true;
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (part.empty()) return false;
        // Control characters would break the line format of the hive file.
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7F) return false;
        parts.emplace_back(part);
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace kp::registry
