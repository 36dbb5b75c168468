#include "platform/base/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/text.h"

namespace {

// Layout: [uint32_t byte length][characters][char16_t 0]; the BSTR points at the characters.
constexpr size_t kPrefix = sizeof(uint32_t);
// Largest character count whose byte length (plus prefix and terminator) fits the 32-bit prefix.
constexpr UINT kMaxChars = (UINT32_MAX - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);

uint32_t* Header(BSTR b) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(b) - kPrefix); }

// A new string of `length` characters: copied from `src` (which may overlap an old BSTR) for
// the first `copy` characters, zeros after.
BSTR Allocate(const OLECHAR* src, UINT copy, UINT length)
{
    if (length > kMaxChars) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t bytes = size_t(length) * sizeof(OLECHAR);
    auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    uint32_t prefix = uint32_t(bytes);
    std::memcpy(block, &prefix, kPrefix);
    auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
    if (copy) std::memcpy(chars, src, size_t(copy) * sizeof(OLECHAR));
    std::memset(chars + copy, 0, (size_t(length) - copy + 1) * sizeof(OLECHAR));
    return chars;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text) return nullptr;
    size_t n = kp::text::Length(text);
    if (n > kMaxChars) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return Allocate(text, UINT(n), UINT(n));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    return Allocate(text, text ? length : 0, length);
}

void SysFreeString(BSTR bstr)
{
    if (bstr) std::free(Header(bstr));
}

UINT SysStringLen(BSTR bstr) { return bstr ? *Header(bstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? *Header(bstr) : 0; }

INT SysReAllocString(BSTR* bstr, const OLECHAR* text)
{
    if (!bstr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t n = text ? kp::text::Length(text) : 0;
    if (n > kMaxChars) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return SysReAllocStringLen(bstr, text ? text : u"", UINT(n));
}

INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length)
{
    if (!bstr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Allocate before freeing: the source may lie inside the old string.
    BSTR fresh;
    if (text)
        fresh = Allocate(text, length, length);
    else {
        UINT keep = SysStringLen(*bstr) < length ? SysStringLen(*bstr) : length;
        fresh = Allocate(*bstr, keep, length);
    }
    if (!fresh) return FALSE;
    SysFreeString(*bstr);
    *bstr = fresh;
    return TRUE;
}

}  // extern "C"

namespace kp::bstr {

namespace {
bool IsAscii(std::string_view text)
{
    unsigned char any = 0;
    for (char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}
}  // namespace

BSTR FromUtf8(std::string_view utf8)
{
    // Most texts are plain ASCII: widened straight into the string, with no copy between.
    if (utf8.size() <= kMaxChars && IsAscii(utf8)) {
        BSTR out = SysAllocStringLen(nullptr, UINT(utf8.size()));
        if (!out) return nullptr;
        for (size_t i = 0; i < utf8.size(); ++i) out[i] = OLECHAR(static_cast<unsigned char>(utf8[i]));
        return out;
    }
    std::u16string wide = kp::text::ToUtf16(utf8);
    if (wide.size() > kMaxChars) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

std::string ToUtf8(BSTR bstr)
{
    if (!bstr) return std::string();
    const std::u16string_view wide(bstr, SysStringLen(bstr));
    char16_t any = 0;
    for (char16_t c : wide) any |= c;
    if (any >= 0x80) return kp::text::ToUtf8(wide);
    std::string out(wide.size(), '\0');
    for (size_t i = 0; i < wide.size(); ++i) out[i] = char(wide[i]);
    return out;
}

}  // namespace kp::bstr
