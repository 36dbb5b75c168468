// The driver's names of a board's analog output: the physical channel ("Dev1/ao0") and the
// name the library gives it inside a task ("ch0").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace fotelyn {

inline std::string PhysicalChannel(const std::string& device, int32_t c)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s/ao%d", device.c_str(), int(c));
    return text;
}

inline std::string ChannelName(int32_t c)
{
    char text[32];
    std::snprintf(text, sizeof text, "ch%d", int(c));
    return text;
}

}  // namespace fotelyn
