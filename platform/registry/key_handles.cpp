/*
 * Keeps the table that maps open handle ids to key references, guarded by one mutex. Add issues an
 * id, Get copies the reference out, MarkChanged flags the entry, and Remove hands the flag back
 * while dropping the entry. The predefined roots have no entry, so Get resolves them without the
 * lock and Remove refuses them.
 */
#include "platform/registry/key_handles.h"

#include <mutex>
#include <unordered_map>

namespace kp::registry {

namespace {

struct Entry {
    KeyRef ref;
    bool changed = false;
};

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, Entry> entries;
    uintptr_t next = 0x100;
};

Table& TheTable()
{
    // Allocated once and not freed, so handles still work while static objects are destroyed at
    // exit.
    static auto* table = new Table;
    return *table;
}

bool Predefined(HKEY key, HiveId& hive)
{
    if (key == HKEY_CLASSES_ROOT) hive = HiveId::Classes;
    else if (key == HKEY_CURRENT_USER) hive = HiveId::User;
    else if (key == HKEY_LOCAL_MACHINE) hive = HiveId::Machine;
    else return false;
    return true;
}

}  // namespace

HKEY KeyHandles::Add(KeyRef ref)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t id = t.next;
    t.next += 4;
    // A reference obtained from Get on a root carries true here.
    ref.predefined = false;
    t.entries.emplace(id, Entry{std::move(ref), false});
    return reinterpret_cast<HKEY>(id);
}

bool KeyHandles::Get(HKEY key, KeyRef& ref)
{
    if (Predefined(key, ref.hive)) {
        ref.path.clear();
        ref.predefined = true;
        return true;
    }
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(key));
    if (it == t.entries.end()) return false;
    // Copied under the lock, so the caller's reference stays usable after another thread closes
    // the handle.
    ref = it->second.ref;
    return true;
}

void KeyHandles::MarkChanged(HKEY key)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(key));
    if (it != t.entries.end()) it->second.changed = true;
}

bool KeyHandles::Remove(HKEY key, HiveId& hive, bool& changed)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(key));
    if (it == t.entries.end()) return false;
    hive = it->second.ref.hive;
    changed = it->second.changed;
    t.entries.erase(it);
    return true;
}

}  // namespace kp::registry
