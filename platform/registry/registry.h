// Registry API over one per-user store: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE are three text hives in the registry folder, shared by every process of
// the user. Each change is written through at once and atomically; another process sees it on
// its next call. Functions return Win32 error codes (and also set the thread's last error).
#pragma once

#include "platform/base/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT ((HKEY)(intptr_t)(int32_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(intptr_t)(int32_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(intptr_t)(int32_t)0x80000002u)

// Value types the store keeps.
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_DWORD 4u

// Access masks: accepted, not enforced beyond what the hive files allow.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

extern "C" {
KP_API LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM sam, HKEY* result);
// keyClass and security are ignored.
KP_API LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                            REGSAM sam, void* security, HKEY* result, DWORD* disposition);
KP_API LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                             DWORD* cbData);
KP_API LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD cbData);
KP_API LONG RegDeleteValueA(HKEY key, const char* name);
// Fails with ERROR_ACCESS_DENIED on a key that has subkeys.
KP_API LONG RegDeleteKeyA(HKEY key, const char* subKey);
// subKey null or empty: removes every value and subkey of `key` itself.
KP_API LONG RegDeleteTreeA(HKEY key, const char* subKey);
// cchName counts characters including the terminating zero.
KP_API LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* reserved, DWORD* type,
                          BYTE* data, DWORD* cbData);
// Keys have no class and no write time here: the class comes back empty, lastWriteTime is
// left untouched.
KP_API LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* reserved, char* keyClass,
                          DWORD* cchClass, void* lastWriteTime);
// Closing or flushing a key that changed the store makes its hive durable (fsync).
KP_API LONG RegCloseKey(HKEY key);
KP_API LONG RegFlushKey(HKEY key);
}
