// String tables and message tables compiled into a module and looked up by its HMODULE.
//
//   KP_STRING_TABLE({100, "KavroQxS"});
//   KP_MESSAGE_TABLE({0xE0020001u, "The parameter is read-only.\r\n", nullptr});
//
// Each macro is used at namespace scope, at most once per source file; texts are UTF-8 and
// must outlive the module (string literals). An empty text counts as absent.
#pragma once

#include "platform/base/types.h"
#include "platform/module/module_entry.h"

#define LANG_NEUTRAL 0x00u
#define SUBLANG_DEFAULT 0x01u
#define MAKELANGID(primary, sub) ((((WORD)(sub)) << 10) | (WORD)(primary))

extern "C" {
// Copies string `id` of `instance` (null: the program) into `buffer`, cut to `bufferMax` - 1
// characters and terminated. Returns the length copied; 0 with ERROR_RESOURCE_NAME_NOT_FOUND
// when the module has no such string.
KP_API int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int bufferMax);
KP_API int LoadStringW(HINSTANCE instance, UINT id, WCHAR* buffer, int bufferMax);
}

namespace kp::module {

struct StringEntry {
    UINT id;
    const char* text;
};

// One message in its two language columns: 1033 (English) and 1041 (Japanese, may be null).
struct MessageEntry {
    DWORD id;
    const char* english;
    const char* japanese;
};

KP_API int RegisterStringTable(const void* addressInModule, const StringEntry* entries, size_t count);
KP_API int RegisterMessageTable(const void* addressInModule, const MessageEntry* entries, size_t count);

}  // namespace kp::module

#define KP_RESOURCE_CAT2_(a, b) a##b
#define KP_RESOURCE_CAT_(a, b) KP_RESOURCE_CAT2_(a, b)

#define KP_STRING_TABLE(...)                                                                    \
    static const ::kp::module::StringEntry KP_RESOURCE_CAT_(kp_string_table_, __LINE__)[] = {   \
        __VA_ARGS__};                                                                           \
    [[maybe_unused]] static const int KP_RESOURCE_CAT_(kp_string_table_reg_, __LINE__) =        \
        ::kp::module::RegisterStringTable(&__dso_handle, KP_RESOURCE_CAT_(kp_string_table_, __LINE__), \
                                          sizeof KP_RESOURCE_CAT_(kp_string_table_, __LINE__) /       \
                                              sizeof(::kp::module::StringEntry))

#define KP_MESSAGE_TABLE(...)                                                                   \
    static const ::kp::module::MessageEntry KP_RESOURCE_CAT_(kp_message_table_, __LINE__)[] = { \
        __VA_ARGS__};                                                                           \
    [[maybe_unused]] static const int KP_RESOURCE_CAT_(kp_message_table_reg_, __LINE__) =       \
        ::kp::module::RegisterMessageTable(&__dso_handle, KP_RESOURCE_CAT_(kp_message_table_, __LINE__), \
                                           sizeof KP_RESOURCE_CAT_(kp_message_table_, __LINE__) /       \
                                               sizeof(::kp::module::MessageEntry))
