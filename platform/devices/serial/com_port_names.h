// Which device node a "COMn" name opens: the registry value "COMn" under HKEY_CURRENT_USER,
// then HKEY_LOCAL_MACHINE, "Software\Kavro\Platform\SerialPorts", else the n-th standard
// serial node (COM1 = /dev/ttyS0). No other path can be reached through a port name.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp::serial {

inline constexpr const char* kSerialPortsKey = "Software\\Kavro\\Platform\\SerialPorts";

// "COM" (any case) followed by a decimal number from 1 to 255.
KP_API bool IsPortName(const char* name);
// The device node of a port name; empty when the name is no port name.
KP_API std::string PortDevicePath(const char* name);

}  // namespace kp::serial
