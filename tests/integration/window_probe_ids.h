// The window probe server's class and AppID.
#pragma once

#include "platform/base/guid.h"

inline constexpr CLSID CLSID_WindowProbe = kp::guid::Make("{5C2D7A10-3E4B-4F61-8A92-1B0C4D6E8F10}");
inline constexpr GUID APPID_WindowProbe = kp::guid::Make("{5C2D7A10-3E4B-4F61-8A92-1B0C4D6E8F20}");
