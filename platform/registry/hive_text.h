// The text form of a hive file:
//
//   ; kavro registry hive 1
//   [Software\Kavro\DoZud\LogLevel]
//   "LogLevel"=sz:"2"
//   "TypesSupported"=dword:00000007
//   @=expand_sz:"%SystemRoot%\\x"
//
// Strings keep their exact bytes: quotes, backslashes, control characters, zeros and bytes
// that are not UTF-8 are escaped (\" \\ \0 \n \r \t \xHH). Values sit under the section of
// their key; "[]" holds values of the root itself. Every key has a section, empty or not.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/key_tree.h"

namespace kp::registry {

struct ParseError {
    int line = 0;
    std::string reason;
};

std::string FormatHive(const Key& root);
// Fills an empty root; false with the line and reason when the text is not a hive.
bool ParseHive(std::string_view text, Key& root, ParseError& error);

}  // namespace kp::registry
