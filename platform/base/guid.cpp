/*
 * Converts GUIDs to and from text and makes random ones. Narrow and wide parsing share one parser,
 * and both wide entry points go through FromWideText.
 */
#include "platform/base/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/errors.h"
#include "platform/base/text.h"

namespace kp::guid {

std::string ToString(const GUID& g)
{
    // 38 characters, braces and hyphens included, plus the terminator.
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

bool Parse(std::string_view text, GUID& guid) { return detail::ParseText(text, guid); }

}  // namespace kp::guid

namespace {

HRESULT FromWideText(const OLECHAR* text, GUID* out)
{
    if (!out) return E_INVALIDARG;
    if (!text) return CO_E_CLASSSTRING;
    // Parsed into a local first, so a failed parse leaves *out untouched.
    GUID g;
    if (!kp::guid::detail::ParseText(std::u16string_view(text), g)) return CO_E_CLASSSTRING;
    *out = g;
    return S_OK;
}

}  // namespace

extern "C" {

int StringFromGUID2(REFGUID guid, OLECHAR* buffer, int cchMax)
{
    if (!buffer || cchMax < 39) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string text = kp::guid::ToString(guid);
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = OLECHAR(text[i]);
    buffer[text.size()] = 0;
    // The count includes the terminator.
    return 39;
}

HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid) { return FromWideText(text, clsid); }

HRESULT IIDFromString(const OLECHAR* text, IID* iid) { return FromWideText(text, iid); }

HRESULT CoCreateGuid(GUID* guid)
{
    if (!guid) return E_INVALIDARG;
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // May deliver fewer bytes than asked or be interrupted by a signal, so the loop continues
        // from what has arrived.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return HRESULT_FROM_WIN32(kp::SetLastErrorFromErrno(errno));
        }
        got += size_t(n);
    }
    GUID g;
    std::memcpy(&g, bytes, sizeof g);
    // Replaces the top four bits only: 0xABCD becomes 0x4BCD.
    g.Data3 = uint16_t((g.Data3 & 0x0FFF) | 0x4000);  // version 4: random
    // Forces the top two bits to 10, so the byte lands in 0x80..0xBF: 0xFF becomes 0xBF.
    g.Data4[0] = uint8_t((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    *guid = g;
    return S_OK;
}

}  // extern "C"
