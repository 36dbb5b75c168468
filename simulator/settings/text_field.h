// Fixed-width text fields of the element records: always terminated, never read past.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace qx {
// Copies at most N-1 characters and zero-fills the rest, so equal texts give equal bytes.
template <size_t N>
void SetTextField(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

// The text of a field that may lack its terminator.
template <size_t N>
std::string TextOf(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
}  // namespace qx
