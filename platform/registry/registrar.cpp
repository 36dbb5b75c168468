/*
 * Applies registry scripts by walking the parsed key tree and calling the registry functions for
 * it. CRegObject keeps the replacements; Apply hands them to ParseScript along with the script,
 * then passes the top-level keys to RegisterKey or UnregisterKey, which recurse into the children.
 * Replacements must be added before the script is applied, since they are substituted during
 * parsing. ScriptProgId uses the same parser but just searches the tree and leaves the registry
 * alone.
 */
#include "platform/registry/registrar.h"

#include "platform/base/debug.h"
#include "platform/base/text.h"
#include "platform/registry/registrar_script.h"
#include "platform/registry/registry.h"

namespace {

using kp::registry::KeyMode;
using kp::registry::ScriptKey;
using kp::registry::ScriptValue;

bool Missing(LONG rc) { return rc == LONG(ERROR_FILE_NOT_FOUND) || rc == LONG(ERROR_PATH_NOT_FOUND); }

LONG SetValue(HKEY key, const char* name, const ScriptValue& v)
{
    if (v.type == REG_DWORD)
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number), sizeof v.number);
    // The size counts the terminating zero, as is usual for REG_SZ data: the text Both is passed
    // as 5 bytes.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()), DWORD(v.text.size() + 1));
}

LONG RegisterKey(HKEY parent, const ScriptKey& k)
{
    // The old tree goes first, so values the script does not name cannot survive in it. A key that
    // was not there is fine; another error stops before the key is created.
    if (k.mode == KeyMode::Delete || k.mode == KeyMode::ForceRemove) {
        LONG rc = RegDeleteTreeA(parent, k.name.c_str());
        if (rc != LONG(ERROR_SUCCESS) && !Missing(rc)) return rc;
        if (k.mode == KeyMode::Delete) return ERROR_SUCCESS;
    }
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(parent, k.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != LONG(ERROR_SUCCESS)) return rc;
    if (k.hasDefault) rc = SetValue(key, nullptr, k.defaultValue);
    // Testing rc in the loop conditions ends the work at the first failure, yet control still
    // reaches RegCloseKey, so the handle is released on that path too.
    for (size_t i = 0; rc == LONG(ERROR_SUCCESS) && i < k.values.size(); ++i)
        rc = SetValue(key, k.values[i].name.c_str(), k.values[i]);
    for (size_t i = 0; rc == LONG(ERROR_SUCCESS) && i < k.children.size(); ++i) rc = RegisterKey(key, k.children[i]);
    LONG closeRc = RegCloseKey(key);
    return rc != LONG(ERROR_SUCCESS) ? rc : closeRc;
}

bool HasSubkeys(HKEY key)
{
    // The name itself is not used, so a tiny buffer will do: a result other than
    // ERROR_NO_MORE_ITEMS, such as one for a name that does not fit, counts as a subkey. A failing
    // enumeration therefore also keeps the key.
    char name[4];
    DWORD cch = sizeof name;
    LONG rc = RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
    return rc != LONG(ERROR_NO_MORE_ITEMS);
}

// Missing keys and values are not errors: unregistering twice is harmless.
LONG UnregisterKey(HKEY parent, const ScriptKey& k)
{
    // Registering removed this key, so there is nothing to take back.
    if (k.mode == KeyMode::Delete) return ERROR_SUCCESS;
    if (k.mode == KeyMode::ForceRemove) {
        LONG rc = RegDeleteTreeA(parent, k.name.c_str());
        return Missing(rc) ? LONG(ERROR_SUCCESS) : rc;
    }
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (Missing(rc)) return ERROR_SUCCESS;
    if (rc != LONG(ERROR_SUCCESS)) return rc;
    LONG first = ERROR_SUCCESS;
    // Children go first, so HasSubkeys below sees just the subkeys that remain. The first error is
    // kept for the result while the remaining entries are still processed.
    for (const ScriptKey& child : k.children) {
        LONG r = UnregisterKey(key, child);
        if (first == LONG(ERROR_SUCCESS)) first = r;
    }
    for (const ScriptValue& v : k.values) {
        LONG r = RegDeleteValueA(key, v.name.c_str());
        if (first == LONG(ERROR_SUCCESS) && !Missing(r)) first = r;
    }
    bool keep = k.mode == KeyMode::NoRemove || HasSubkeys(key);
    RegCloseKey(key);
    if (!keep) {
        LONG r = RegDeleteKeyA(parent, k.name.c_str());
        if (first == LONG(ERROR_SUCCESS) && !Missing(r)) first = r;
    }
    return first;
}

}  // namespace

HRESULT CRegObject::AddReplacement(const char* key, const char* item)
{
    if (!key || !item) return E_INVALIDARG;
    for (auto& [k, v] : replacements_)
        if (kp::text::EqualNoCase(k, key)) return v = item, S_OK;
    replacements_.emplace_back(key, item);
    return S_OK;
}

HRESULT CRegObject::ClearReplacements()
{
    replacements_.clear();
    return S_OK;
}

HRESULT CRegObject::StringRegister(const char* script) { return Apply(script, true); }

HRESULT CRegObject::StringUnregister(const char* script) { return Apply(script, false); }

HRESULT CRegObject::Apply(const char* script, bool doRegister)
{
    if (!script) return E_INVALIDARG;
    kp::registry::ParseResult parsed = kp::registry::ParseScript(script, replacements_);
    if (!parsed.ok) {
        kp::debug::Printf("registry script refused, nothing written: %s\n", parsed.error.c_str());
        return DISP_E_EXCEPTION;
    }
    LONG first = ERROR_SUCCESS;
    for (const auto& root : parsed.roots) {
        for (const ScriptKey& k : root.keys) {
            // RegisterKey undoes nothing when it fails, so what was written before the failing key
            // remains.
            LONG rc = doRegister ? RegisterKey(root.hive, k) : UnregisterKey(root.hive, k);
            if (rc == LONG(ERROR_SUCCESS)) continue;
            if (doRegister) return HRESULT_FROM_WIN32(DWORD(rc));  // stop at the first key that cannot be written
            if (first == LONG(ERROR_SUCCESS)) first = rc;           // unregistering goes on and removes what it can
        }
    }
    return first == LONG(ERROR_SUCCESS) ? S_OK : HRESULT_FROM_WIN32(DWORD(first));
}

namespace kp::registry {

bool ScriptProgId(std::string_view script, const CLSID& clsid, std::string& progId)
{
    // No replacements are passed, so without the last argument a script that uses %MODULE% would
    // be refused here.
    ParseResult parsed = ParseScript(script, {}, true);
    if (!parsed.ok) return false;
    std::string clsidText = kp::guid::ToString(clsid);
    for (const auto& root : parsed.roots) {
        if (root.hive != HKEY_CLASSES_ROOT) continue;
        for (const ScriptKey& clsidKey : root.keys) {
            if (!text::EqualNoCase(clsidKey.name, "CLSID")) continue;
            for (const ScriptKey& cls : clsidKey.children) {
                if (!text::EqualNoCase(cls.name, clsidText)) continue;
                for (const ScriptKey& p : cls.children) {
                    // A ProgID without a default value, or with a number as its default, is passed
                    // over and the search goes on. progId is assigned just before returning true
                    // and otherwise keeps its old content.
                    if (text::EqualNoCase(p.name, "ProgID") && p.hasDefault && p.defaultValue.type == REG_SZ) {
                        progId = p.defaultValue.text;
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace kp::registry
