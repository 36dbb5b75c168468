// The fuzz inputs that are text: one call per line, at most `limit` lines an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kp::fuzz {

template <class Each>
void ForEachLine(const uint8_t* data, size_t size, size_t limit, Each each)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (size_t n = 0; !rest.empty() && n < limit; ++n) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        each(line);
    }
}

}  // namespace kp::fuzz
