/*
 * Walks a key depth first and appends a line for each key and value it reads, so that two states
 * can be compared as text. A key's path comes first, then its values, then its subkeys, in the
 * order the enumeration gives them.
 */
#include "platform/testing/registry_dump.h"

#include <cstring>

#include "platform/base/errors.h"

namespace kp::testing {

namespace {

void Dump(HKEY key, const std::string& path, std::string& out)
{
    out += path + "\n";
    for (DWORD i = 0;; ++i) {
        char name[512];
        // The calls overwrite these sizes with the lengths they found, so both must be set to the
        // full buffer again for each value.
        DWORD cch = sizeof name, type = 0;
        BYTE data[2048];
        DWORD cb = sizeof data;
        if (RegEnumValueA(key, i, name, &cch, nullptr, &type, data, &cb) != LONG(ERROR_SUCCESS)) break;
        // A DWORD 5 named "Port" below "A" gives "A|Port=dword:5"; a value with an empty name
        // shows as "@".
        out += path + "|" + (name[0] ? name : "@") + "=";
        if (type == REG_DWORD) {
            DWORD v = 0;
            std::memcpy(&v, data, sizeof v);
            out += "dword:" + std::to_string(v);
        } else {
            std::string text(reinterpret_cast<char*>(data), cb);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            out += "sz:" + text;
        }
        out += "\n";
    }
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD cch = sizeof name;
        if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != LONG(ERROR_SUCCESS)) break;
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != LONG(ERROR_SUCCESS)) continue;
        // When a whole root is dumped the path starts empty, so its subkey "Software" appears as
        // "\Software".
        Dump(sub, path + "\\" + name, out);
        RegCloseKey(sub);
    }
}

}  // namespace

std::string DumpKey(HKEY root, const std::string& path)
{
    std::string out;
    if (path.empty()) {
        Dump(root, path, out);
        return out;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != LONG(ERROR_SUCCESS)) return "";
    Dump(key, path, out);
    RegCloseKey(key);
    return out;
}

}  // namespace kp::testing
