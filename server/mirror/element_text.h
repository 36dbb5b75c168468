// Texts of the database mirror. Slots keep narrow bytes; a byte stands for the wide character of
// the same value, so widening and narrowing are exact inverses and files round-trip.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"
#include "server/commands/command_text.h"
#include "platform/text/comma_fields.h"

namespace qxs::mirror {

// Every byte becomes the character of the same value.
BSTR WidenToBstr(const std::string& text);
// Characters up to 255 become their byte, others '?'; a null BSTR is empty.
std::string NarrowBstr(BSTR text);
// At most 255 characters, control characters (CR, LF, tab ...) as blanks: one slot, one line.
std::string SlotText(const std::string& text);

// The text before the first comma (the whole text without one).
std::string FirstField(const std::string& text);
// The text after the last comma ("" without one).
std::string LastField(const std::string& text);
// Blanks and tabs removed at both ends.
std::string Trim(const std::string& text);
// The hexadecimal number at `text`; reading stops at the first other character.
int Hex(const std::string& text);
// `count` decimal codes; a shorter text repeats its last field (an empty text gives zeros).
std::vector<int> Codes(const std::string& text, size_t count);
std::string JoinCodes(const std::vector<int>& codes);

}  // namespace qxs::mirror
