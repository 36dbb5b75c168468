// The device message texts: the file KolDeviceMsg.msg, read as data, never run.
//
// Format: UTF-8 lines "<decimal id><TAB><text>"; the text knows the escapes \r \n \t \\.
// Lines starting with '#' and blank lines are ignored; bad lines are skipped with a debug line.
// The file is looked up in InstallBin, then in the folder of the calling module and the
// program's folder (never the current directory). A missing file is not an error.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace kp::msgtext {

// True when text `id` was found and is not empty.
KP_API bool Load(DWORD id, std::u16string& text);
// The same text in UTF-8.
KP_API bool Load(DWORD id, std::string& text);

}  // namespace kp::msgtext
