/*
 * Keeps a process-wide, mutex-guarded table of registry scripts, filled per module by load base
 * and searched by module and id.
 */
#include "platform/com/atl/registry_resources.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

namespace kp::atl {

namespace {

struct Tables {
    std::mutex mutex;
    std::map<const void*, std::vector<RegistryScript>> byModule;  // by load base
};

Tables& State()
{
    // Built on first use, so registrations during static initialization find it ready, and never
    // deleted, so late lookups still work.
    static Tables* t = new Tables;
    return *t;
}

}  // namespace

int RegisterRegistryScripts(const void* addressInModule, const RegistryScript* scripts, size_t count)
{
    Dl_info info{};
    if (!addressInModule || !dladdr(addressInModule, &info)) return 0;
    std::lock_guard<std::mutex> lock(State().mutex);
    auto& list = State().byModule[info.dli_fbase];
    // Copies only ids and text pointers, not the texts.
    list.insert(list.end(), scripts, scripts + count);
    return 0;
}

const char* FindRegistryScript(HMODULE module, UINT id)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    auto it = State().byModule.find(module);
    if (it == State().byModule.end()) return nullptr;
    // For duplicate ids, the first one with non-empty text wins.
    for (const RegistryScript& s : it->second)
        if (s.id == id && s.text && *s.text) return s.text;
    return nullptr;
}

}  // namespace kp::atl
