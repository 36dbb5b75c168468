/*
 * Maps handle values to kernel objects under one mutex. Inserting takes over a reference, looking
 * up adds one, and closing removes the entry and gives its reference back. Values start at 0x100
 * and go up by 4, so null is not issued.
 */
#include "platform/kernel/handle_table.h"

#include <mutex>
#include <unordered_map>

#include "platform/base/errors.h"

namespace kp::kern {

namespace {
struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, Object*> objects;
    // Values are never reused, so a stale handle cannot reach a newer object.
    uintptr_t next = 0x100;
};

HandleTable& Table()
{
    static auto* table = new HandleTable;  // immortal
    return *table;
}
}  // namespace

HANDLE InsertHandle(Object* object)
{
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.lock);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, object);
    return reinterpret_cast<HANDLE>(value);
}

Ref<Object> ReferenceHandle(HANDLE handle)
{
    HandleTable& t = Table();
    {
        std::lock_guard<std::mutex> lock(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it != t.objects.end()) {
            // Counted while the lock is held; otherwise a CloseHandle on another thread could
            // destroy the object between the lookup and the count.
            it->second->AddRef();
            return Ref<Object>(it->second);
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return {};
}

}  // namespace kp::kern

extern "C" BOOL CloseHandle(HANDLE handle)
{
    using namespace kp::kern;
    HandleTable& t = Table();
    Object* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it != t.objects.end()) {
            object = it->second;
            // Of two threads closing the same handle, only one finds the entry, so its reference
            // is released once.
            t.objects.erase(it);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->HandleClosed();
    object->Release();  // outside the table lock: a named object's release takes file locks
    return TRUE;
}
