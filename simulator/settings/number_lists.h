// Per-position lists of numbers ("1,2,3,4,5,6,"): mount lists and per-position memories.
#pragma once

#include <cstdint>
#include <string>

namespace qx {
struct NumberListRule {
    int32_t max;          // fields above it, or not plain decimal, take the fallback
    int32_t fallback;
    bool acceptMinusOne;  // "-1" means "nothing remembered"
};

// Reads up to n fields; a position without its field keeps its value.
void ReadNumberList(const char* file, const char* section, const char* key, const char* defaultText,
                    const NumberListRule& rule, int32_t* values, int n);
// "%d," per value.
std::string NumberListText(const int32_t* values, int n);
}  // namespace qx
