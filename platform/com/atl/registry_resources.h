// Registry scripts compiled into a module and found by its HMODULE and resource id, the way
// the registrar's callers name them.
//
//   KP_REGISTRY_SCRIPTS({100, R"(HKCR { ... })"}, {101, R"(...)"});
//
// At namespace scope, at most once per source file; texts must outlive the module.
#pragma once

#include <cstddef>

#include "platform/base/types.h"
#include "platform/module/module_entry.h"

namespace kp::atl {

struct RegistryScript {
    UINT id;
    const char* text;
};

KP_API int RegisterRegistryScripts(const void* addressInModule, const RegistryScript* scripts, size_t count);
// Null when the module has no script of that id.
KP_API const char* FindRegistryScript(HMODULE module, UINT id);

}  // namespace kp::atl

#define KP_REGISTRY_SCRIPTS_CAT2_(a, b) a##b
#define KP_REGISTRY_SCRIPTS_CAT_(a, b) KP_REGISTRY_SCRIPTS_CAT2_(a, b)
#define KP_REGISTRY_SCRIPTS(...)                                                                            \
    static const ::kp::atl::RegistryScript KP_REGISTRY_SCRIPTS_CAT_(kp_registry_scripts_, __LINE__)[] = {  \
        __VA_ARGS__};                                                                                       \
    [[maybe_unused]] static const int KP_REGISTRY_SCRIPTS_CAT_(kp_registry_scripts_reg_, __LINE__) =        \
        ::kp::atl::RegisterRegistryScripts(&__dso_handle, KP_REGISTRY_SCRIPTS_CAT_(kp_registry_scripts_, __LINE__), \
                                           sizeof KP_REGISTRY_SCRIPTS_CAT_(kp_registry_scripts_, __LINE__) /        \
                                               sizeof(::kp::atl::RegistryScript))
