/*
 * Parses "COMn" names and maps them to device nodes, asking the registry first and falling back to
 * the numbered serial node.
 */
#include "platform/devices/serial/com_port_names.h"

#include <cctype>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"

namespace kp::serial {

namespace {

// Returns 0 for anything that is no port name. The range check inside the loop also keeps long
// digit strings from overflowing: "COM256" goes 2, 25, 256 and is refused, and "COM01" fails on
// its leading zero.
int PortNumber(const char* name)
{
    if (!name || strncasecmp(name, "COM", 3) != 0) return 0;
    const char* digits = name + 3;
    if (!*digits || digits[0] == '0') return 0;
    int number = 0;
    for (const char* p = digits; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
        number = number * 10 + (*p - '0');
        if (number > 255) return 0;
    }
    return number;
}

std::string ConfiguredPath(HKEY root, const char* valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, kSerialPortsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
    char path[1024] = {};
    DWORD type = 0;
    // One byte less than the buffer, so the text stays terminated.
    DWORD size = sizeof(path) - 1;
    LONG rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    return path;
}

}  // namespace

bool IsPortName(const char* name) { return PortNumber(name) != 0; }

std::string PortDevicePath(const char* name)
{
    const int number = PortNumber(name);
    if (number == 0) return {};
    // Rebuilt from the number, so "com3" looks up the value "COM3" and falls back to /dev/ttyS2.
    const std::string valueName = "COM" + std::to_string(number);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        std::string configured = ConfiguredPath(root, valueName.c_str());
        if (!configured.empty()) return configured;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace kp::serial
