// GUID values (IID, CLSID), their text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and
// random version-4 GUIDs. GUID constants are written in code with kp::guid::Make("{...}").
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/types.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    // Every QueryInterface compares a few of these: two 8-byte words, not eleven fields.
    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (std::is_constant_evaluated()) {
            for (int i = 0; i < 8; ++i)
                if (a.Data4[i] != b.Data4[i]) return false;
            return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3;
        }
        uint64_t x[2], y[2];
        std::memcpy(x, &a, sizeof x);
        std::memcpy(y, &b, sizeof y);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

template <>
struct std::hash<GUID> {
    size_t operator()(const GUID& g) const noexcept
    {
        uint64_t half[2];
        std::memcpy(half, &g, sizeof half);
        return std::hash<uint64_t>()(half[0] ^ (half[1] * 0x9E3779B97F4A7C15ull));
    }
};

extern "C" {
// Writes the braced upper-case text (38 characters and a terminator); returns 39, or 0 when
// the buffer holds fewer than 39 characters.
KP_API int StringFromGUID2(REFGUID guid, OLECHAR* buffer, int cchMax);
// Braced text, any case. CO_E_CLASSSTRING for anything else; the output is untouched then.
KP_API HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid);
KP_API HRESULT IIDFromString(const OLECHAR* text, IID* iid);
KP_API HRESULT CoCreateGuid(GUID* guid);
}

namespace kp::guid {

namespace detail {
constexpr int HexValue(char32_t c)
{
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// Shared by the narrow, wide and compile-time parsers. Characters are compared whole, so a
// wide character outside ASCII never passes for a hex digit.
template <typename Char>
constexpr bool ParseText(std::basic_string_view<Char> s, GUID& out)
{
    if (s.size() != 38 || s[0] != Char('{') || s[37] != Char('}')) return false;
    uint8_t bytes[16] = {};
    int n = 0;
    for (size_t i = 1; i < 37;) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (s[i] != Char('-')) return false;
            ++i;
            continue;
        }
        int hi = HexValue(char32_t(s[i])), lo = HexValue(char32_t(s[i + 1]));
        if (hi < 0 || lo < 0) return false;
        bytes[n++] = uint8_t(hi * 16 + lo);
        i += 2;
    }
    GUID g{};
    g.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    g.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    g.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int k = 0; k < 8; ++k) g.Data4[k] = bytes[8 + k];
    out = g;
    return true;
}

inline void BadGuidLiteral() {}  // not constexpr: calling it stops the compilation
}  // namespace detail

// GUID from a braced literal at compile time; a malformed literal does not compile.
consteval GUID Make(const char* text)
{
    GUID g{};
    if (!detail::ParseText(std::string_view(text), g)) detail::BadGuidLiteral();
    return g;
}

KP_API std::string ToString(const GUID& guid);
KP_API bool Parse(std::string_view text, GUID& guid);

}  // namespace kp::guid
