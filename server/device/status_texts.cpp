/*
 * Formats a status page as fixed-width text, so each byte has a fixed place.
 */
#include "server/device/status_texts.h"

#include <cstdio>

namespace qxs {

std::string PageHex(const BYTE* page)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex(128, '0');
    for (int i = 0; i < 64; ++i) {
        hex[size_t(2 * i)] = digits[page[i] >> 4];
        hex[size_t(2 * i + 1)] = digits[page[i] & 0x0F];
    }
    return hex;
}

std::string StatusUpdateText(DWORD tick, const BYTE* page)
{
    // The head takes 14 + 10 + 1 = 25 characters, so the page's digits start at offset 25.
    char head[32];
    std::snprintf(head, sizeof head, "STATUS UPDATE %010u ", unsigned(tick));
    return head + PageHex(page);
}

}  // namespace qxs
