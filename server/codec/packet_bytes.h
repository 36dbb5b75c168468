// Byte-level helpers of the packet codec, shared with the command interpreter and the features.
// The hex digit lives here because the codec reads it too and includes nothing above itself.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/base/types.h"
#include "platform/text/big_endian.h"

namespace qxs {

// The server's one hex digit: '0'-'9', 'A'-'F', 'a'-'f'; its value 0 to 15, 0 for any other
// character.
bool IsHexDigit(char c);
int HexDigitValue(char c);

// Stores the low `width` bytes (2 or 4) of `value` big-endian; any other width stores nothing.
// Returns 0 only for a null destination.
int StoreBigEndian(int value, BYTE* destination, int width);

// A text field of `n` bytes: the first n characters of `text`, zero-padded, with no
// terminator when the text fills the field.
void CopyStringToPayload(std::string_view text, BYTE* destination, size_t n);

// An IEEE-754 single stored big-endian.
float BigEndianToFloat(const BYTE* bytes);

// A signed 32-bit value stored big-endian (a page's Z position).
inline LONG BigEndian32(const BYTE* p)
{
    return LONG(kp::text::ReadSignedBigEndian32(p));
}

}  // namespace qxs
