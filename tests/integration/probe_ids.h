// The probe server's class and AppID, and where the tests find its program.
#pragma once

#include "platform/base/guid.h"

inline constexpr CLSID CLSID_RemoteProbe = kp::guid::Make("{8E1F3C20-5B7A-4D2E-9C41-6A0B3D5E7F10}");
inline constexpr GUID APPID_RemoteProbe = kp::guid::Make("{8E1F3C20-5B7A-4D2E-9C41-6A0B3D5E7F20}");
// The server appends its pid to the file this variable names when it starts serving.
inline constexpr const char* kProbeStartsVariable = "KP_PROBE_STARTS";
