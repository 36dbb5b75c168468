#include "server/process/client_check_name.h"

#include <cstdint>

namespace qxs {

namespace {

// Reads one decimal number at `pos`, up to `end`; false unless it is 1 to 10 digits in range.
bool ReadNumber(std::string_view text, size_t& pos, size_t end)
{
    const size_t start = pos;
    uint64_t value = 0;
    while (pos < end && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + uint64_t(text[pos] - '0');
        if (++pos - start > 10) return false;
    }
    return pos > start && value <= 2147483647u;
}

}  // namespace

bool IsClientCheckName(std::string_view name)
{
    if (name.substr(0, kClientCheckPrefix.size()) != kClientCheckPrefix) return false;
    size_t pos = kClientCheckPrefix.size();
    if (pos >= name.size() || name[pos] != '-') return false;
    ++pos;
    if (!ReadNumber(name, pos, name.size())) return false;
    if (pos >= name.size() || name[pos] != '_') return false;
    ++pos;
    return ReadNumber(name, pos, name.size()) && pos == name.size();
}

}  // namespace qxs
