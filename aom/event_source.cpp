/*
 * Registers the module as a source of the Application event log, so that the event viewer can find
 * the texts for its message ids. Values already present are kept.
 */
#include "aom/event_source.h"

#include <string>

#include "platform/module/library_loader.h"
#include "platform/registry/registry.h"

namespace fotelyn {

namespace {

constexpr const char* kSourceKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Fotelyn";

std::string ModulePath()
{
    char path[4096] = {};
    HMODULE self = GetModuleHandleA("Fotelyn.DLL");
    DWORD n = self ? GetModuleFileNameA(self, path, sizeof path) : 0;
    // A length equal to the buffer size means a truncated path, which is dropped so that it does
    // not reach the registry.
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

}  // namespace

void EnsureEventSource()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSourceKey, 0, KEY_ALL_ACCESS, &key) != 0 &&
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != 0) {
        return;
    }
    DWORD type = 0;
    DWORD size = 0;
    // No buffer is passed: the query just asks whether the value exists.
    if (RegQueryValueExA(key, "EventMessageFile", nullptr, &type, nullptr, &size) != 0) {
        std::string path = ModulePath();
        if (!path.empty()) {
            RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           DWORD(path.size() + 1));
        }
    }
    DWORD types = 0;
    // The query above used size for its own result, so it is set again to the buffer's length.
    size = sizeof types;
    if (RegQueryValueExA(key, "TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &size) != 0) {
        // Error (1), warning (2) and information (4) events together.
        types = 7;
        RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
    }
    RegCloseKey(key);
}

}  // namespace fotelyn
