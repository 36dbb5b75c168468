/*
 * Reads hex digits and converts between host values and the big-endian numbers and zero-padded
 * text fields of a packet. The functions keep no state and check no bounds, so the caller provides
 * the bytes they touch.
 */
#include "server/codec/packet_bytes.h"
#include "platform/text/big_endian.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace qxs {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

int StoreBigEndian(int value, BYTE* destination, int width)
{
    if (!destination) return 0;
    if (width == 2) kp::text::WriteBigEndian16(destination, uint32_t(value));
    else if (width == 4) kp::text::WriteBigEndian32(destination, uint32_t(value));
    return 1;
}

void CopyStringToPayload(std::string_view text, BYTE* destination, size_t n)
{
    if (!destination) return;
    text = text.substr(0, text.find('\0'));  // a text ends at its first zero byte
    // With n = 6, "ABC" copies three bytes and zeroes three; a text of six or more leaves nothing
    // to zero.
    size_t copied = text.size() < n ? text.size() : n;
    std::memcpy(destination, text.data(), copied);
    std::memset(destination + copied, 0, n - copied);
}

float BigEndianToFloat(const BYTE* bytes)
{
    // The bits are reinterpreted, not converted: 3F 80 00 00 gives 1.0.
    return std::bit_cast<float>(kp::text::ReadBigEndian32(bytes));
}

}  // namespace qxs
