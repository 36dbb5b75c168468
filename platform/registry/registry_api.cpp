/*
 * Implements the registry calls on key trees that HiveStore hands to a callback. A handle stands
 * for a hive and a path, not for a node, so calls that read or change keys look the path up again
 * inside a HiveStore::Read or HiveStore::Write callback. Writers report through `changed` whether
 * the tree was altered, and mark a handle with KeyHandles::MarkChanged. RegCloseKey syncs the hive
 * only for a marked handle; RegFlushKey syncs at once.
 */
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/registry/hive_store.h"
#include "platform/registry/key_handles.h"
#include "platform/registry/registry.h"

using kp::registry::HiveId;
using kp::registry::HiveStore;
using kp::registry::Key;
using kp::registry::KeyHandles;
using kp::registry::KeyRef;
using kp::registry::Value;

namespace {

// Success leaves the thread's last error as it was. Helpers and callbacks return bare codes, which
// the exported functions pass through here on the way out.
LONG Done(LONG rc)
{
    if (rc != ERROR_SUCCESS) SetLastError(DWORD(rc));
    return rc;
}

// The handle's key and the subkey path below it, checked.
LONG Target(HKEY key, const char* subKey, KeyRef& ref, std::vector<std::string>& parts)
{
    if (!KeyHandles::Get(key, ref)) return ERROR_INVALID_HANDLE;
    if (!kp::registry::SplitKeyPath(subKey ? subKey : "", parts)) return ERROR_BAD_PATHNAME;
    return ERROR_SUCCESS;
}

// The key a handle names; its key may have been deleted, by this or another process.
LONG Resolve(Key& root, const KeyRef& ref, Key*& key)
{
    // The pointer belongs to the tree the callback was given, so callers use it only until their
    // callback ends.
    key = root.Find(ref.path);
    return key ? ERROR_SUCCESS : LONG(ERROR_KEY_DELETED);
}

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Copies value data the way the query and enumeration calls hand it out.
LONG CopyData(const Value& v, DWORD* type, BYTE* data, DWORD* cbData)
{
    if (type) *type = v.type;
    DWORD size = DWORD(v.data.size());
    // Without a buffer this is a size query. With one, cbData must not be null, which
    // RegQueryValueExA and RegEnumValueA check beforehand.
    if (!data) {
        if (cbData) *cbData = size;
        return ERROR_SUCCESS;
    }
    // The capacity is saved before the same variable receives the stored size. With 5 bytes stored
    // and room for 3, the caller gets ERROR_MORE_DATA, no data, and 5 in cbData to size its retry.
    DWORD room = *cbData;
    *cbData = size;
    if (room < size) return ERROR_MORE_DATA;
    std::memcpy(data, v.data.data(), size);
    // A string stored without its terminating zero still reads as a terminated string when
    // the buffer has room for one; the reported size stays the stored size.
    if (IsString(v.type) && room > size && (size == 0 || v.data.back() != '\0')) data[size] = 0;
    return ERROR_SUCCESS;
}

LONG CopyName(const std::string& from, char* name, DWORD* cchName)
{
    // The limit counts the terminating zero but the length handed back does not: "abc" needs 4 and
    // comes back as 3. On failure name and cchName stay untouched.
    if (from.size() + 1 > *cchName) return ERROR_MORE_DATA;
    std::memcpy(name, from.data(), from.size());
    name[from.size()] = '\0';
    *cchName = DWORD(from.size());
    return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM, HKEY* result)
{
    if (!result) return Done(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    if (options != 0) return Done(ERROR_INVALID_PARAMETER);
    KeyRef ref;
    std::vector<std::string> parts;
    if (LONG rc = Target(key, subKey, ref, parts)) return Done(rc);
    LONG rc = HiveStore::Read(ref.hive, [&](Key& root) {
        Key* base;
        // Two lookups keep two failures apart: ERROR_KEY_DELETED when the handle's own key is
        // gone, ERROR_FILE_NOT_FOUND when the subkey below it is missing.
        if (LONG r = Resolve(root, ref, base)) return r;
        return base->Find(parts) ? LONG(ERROR_SUCCESS) : LONG(ERROR_FILE_NOT_FOUND);
    });
    if (rc) return Done(rc);
    // A handle on A\B opened with C\D yields a handle holding the path A\B\C\D.
    ref.path.insert(ref.path.end(), parts.begin(), parts.end());
    *result = KeyHandles::Add(std::move(ref));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD options, REGSAM, void*, HKEY* result,
                     DWORD* disposition)
{
    if (!result) return Done(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    if (options != REG_OPTION_NON_VOLATILE) return Done(ERROR_INVALID_PARAMETER);
    KeyRef ref;
    std::vector<std::string> parts;
    if (LONG rc = Target(key, subKey, ref, parts)) return Done(rc);
    bool created = false;
    LONG rc = HiveStore::Write(ref.hive, [&](Key& root, bool& changed) {
        Key* k;
        if (LONG r = Resolve(root, ref, k)) return r;
        for (const auto& p : parts) {
            Key* next = k->FindSubkey(p);
            // Overwritten at each level, yet the last value speaks for the whole path, since
            // whatever lies below a new key is new too. With only A present, A\B\C gives false,
            // true, true. An empty path leaves it false, which counts as opening.
            created = !next;
            k = next ? next : &k->AddSubkey(p);
        }
        changed = created;
        return LONG(ERROR_SUCCESS);
    });
    if (rc) return Done(rc);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    ref.path.insert(ref.path.end(), parts.begin(), parts.end());
    *result = KeyHandles::Add(std::move(ref));
    // The mark goes on the new handle, not on the one passed in, so closing the new handle syncs
    // the hive.
    if (created) KeyHandles::MarkChanged(*result);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* cbData)
{
    if (data && !cbData) return Done(ERROR_INVALID_PARAMETER);
    KeyRef ref;
    if (!KeyHandles::Get(key, ref)) return Done(ERROR_INVALID_HANDLE);
    return Done(HiveStore::Read(ref.hive, [&](Key& root) {
        Key* k;
        if (LONG r = Resolve(root, ref, k)) return r;
        const Value* v = k->FindValue(name ? name : "");
        return v ? CopyData(*v, type, data, cbData) : LONG(ERROR_FILE_NOT_FOUND);
    }));
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD cbData)
{
    if (!data && cbData) return Done(ERROR_INVALID_PARAMETER);
    // Only the types the hive format holds; a DWORD is exactly four bytes.
    if (!IsString(type) && !(type == REG_DWORD && cbData == 4)) return Done(ERROR_INVALID_PARAMETER);
    KeyRef ref;
    if (!KeyHandles::Get(key, ref)) return Done(ERROR_INVALID_HANDLE);
    std::string bytes(reinterpret_cast<const char*>(data), data ? cbData : 0);
    LONG rc = HiveStore::Write(ref.hive, [&](Key& root, bool& changed) {
        Key* k;
        if (LONG r = Resolve(root, ref, k)) return r;
        changed = k->SetValue(name ? name : "", type, std::move(bytes));
        return LONG(ERROR_SUCCESS);
    });
    if (rc == ERROR_SUCCESS) KeyHandles::MarkChanged(key);
    return Done(rc);
}

LONG RegDeleteValueA(HKEY key, const char* name)
{
    KeyRef ref;
    if (!KeyHandles::Get(key, ref)) return Done(ERROR_INVALID_HANDLE);
    LONG rc = HiveStore::Write(ref.hive, [&](Key& root, bool& changed) {
        Key* k;
        if (LONG r = Resolve(root, ref, k)) return r;
        changed = k->RemoveValue(name ? name : "");
        return changed ? LONG(ERROR_SUCCESS) : LONG(ERROR_FILE_NOT_FOUND);
    });
    if (rc == ERROR_SUCCESS) KeyHandles::MarkChanged(key);
    return Done(rc);
}

LONG RegDeleteKeyA(HKEY key, const char* subKey)
{
    if (!subKey) return Done(ERROR_INVALID_PARAMETER);
    KeyRef ref;
    std::vector<std::string> parts;
    if (LONG rc = Target(key, subKey, ref, parts)) return Done(rc);
    // A key is removed through its parent, so the full path is split into parent and last name:
    // handle A\B with subkey C gives A\B and C. An empty subkey targets the handle's own key.
    std::vector<std::string> full = ref.path;
    full.insert(full.end(), parts.begin(), parts.end());
    if (full.empty()) return Done(ERROR_ACCESS_DENIED);  // a hive's root stays
    std::string last = full.back();
    full.pop_back();
    LONG rc = HiveStore::Write(ref.hive, [&](Key& root, bool& changed) {
        // k is not used further; the lookup makes a handle on a deleted key fail with
        // ERROR_KEY_DELETED before the target is searched for.
        Key* k;
        if (LONG r = Resolve(root, ref, k)) return r;
        Key* parent = root.Find(full);
        Key* target = parent ? parent->FindSubkey(last) : nullptr;
        if (!target) return LONG(ERROR_FILE_NOT_FOUND);
        if (!target->subkeys.empty()) return LONG(ERROR_ACCESS_DENIED);
        changed = parent->RemoveSubkey(last);
        return LONG(ERROR_SUCCESS);
    });
    if (rc == ERROR_SUCCESS) KeyHandles::MarkChanged(key);
    return Done(rc);
}

LONG RegDeleteTreeA(HKEY key, const char* subKey)
{
    KeyRef ref;
    std::vector<std::string> parts;
    if (LONG rc = Target(key, subKey, ref, parts)) return Done(rc);
    LONG rc = HiveStore::Write(ref.hive, [&](Key& root, bool& changed) {
        Key* k;
        if (LONG r = Resolve(root, ref, k)) return r;
        if (parts.empty()) {
            // The key itself stays, so this works on a hive's root too. Emptying an already empty
            // key succeeds with nothing to write.
            changed = !k->values.empty() || !k->subkeys.empty();
            k->values.clear();
            k->subkeys.clear();
            return LONG(ERROR_SUCCESS);
        }
        std::string last = parts.back();
        parts.pop_back();
        Key* parent = k->Find(parts);
        // With a path the named key goes as well, along with its subkeys, which RegDeleteKeyA
        // would refuse.
        changed = parent && parent->RemoveSubkey(last);
        return changed ? LONG(ERROR_SUCCESS) : LONG(ERROR_FILE_NOT_FOUND);
    });
    if (rc == ERROR_SUCCESS) KeyHandles::MarkChanged(key);
    return Done(rc);
}

LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD*, DWORD* type, BYTE* data,
                   DWORD* cbData)
{
    if (!name || !cchName || (data && !cbData)) return Done(ERROR_INVALID_PARAMETER);
    KeyRef ref;
    if (!KeyHandles::Get(key, ref)) return Done(ERROR_INVALID_HANDLE);
    return Done(HiveStore::Read(ref.hive, [&](Key& root) {
        Key* k;
        if (LONG r = Resolve(root, ref, k)) return r;
        if (index >= k->values.size()) return LONG(ERROR_NO_MORE_ITEMS);
        const Value& v = k->values[index];
        // The name is written before the data is tried. If the data then does not fit, cchName
        // already holds the name's length and must be set to the capacity again before a retry.
        if (LONG r = CopyName(v.name, name, cchName)) return r;
        return CopyData(v, type, data, cbData);
    }));
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD*, char* keyClass, DWORD* cchClass,
                   void*)
{
    if (!name || !cchName) return Done(ERROR_INVALID_PARAMETER);
    KeyRef ref;
    if (!KeyHandles::Get(key, ref)) return Done(ERROR_INVALID_HANDLE);
    return Done(HiveStore::Read(ref.hive, [&](Key& root) {
        Key* k;
        if (LONG r = Resolve(root, ref, k)) return r;
        if (index >= k->subkeys.size()) return LONG(ERROR_NO_MORE_ITEMS);
        if (LONG r = CopyName(k->subkeys[index]->name, name, cchName)) return r;
        if (keyClass && cchClass && *cchClass > 0) keyClass[0] = '\0';
        if (cchClass) *cchClass = 0;
        return LONG(ERROR_SUCCESS);
    }));
}

LONG RegCloseKey(HKEY key)
{
    KeyRef ref;
    if (KeyHandles::Get(key, ref) && ref.predefined) return ERROR_SUCCESS;
    HiveId hive;
    bool changed;
    if (!KeyHandles::Remove(key, hive, changed)) return Done(ERROR_INVALID_HANDLE);
    // The handle is gone by now, so a sync error is reported for a handle that cannot be closed
    // again.
    return Done(changed ? HiveStore::Sync(hive) : ERROR_SUCCESS);
}

LONG RegFlushKey(HKEY key)
{
    KeyRef ref;
    // The path is not looked up, so a handle whose key was deleted can still flush, for instance
    // to make that deletion durable.
    if (!KeyHandles::Get(key, ref)) return Done(ERROR_INVALID_HANDLE);
    return Done(HiveStore::Sync(ref.hive));
}

}  // extern "C"
