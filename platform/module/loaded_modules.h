// Internal: the objects the dynamic loader has mapped, their bases and paths, the Windows
// library names and the folders searched for libraries and the message-text file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace kp::module::detail {

// "X.dll" -> "libX.so", "X.exe" -> "X" (suffixes in any case); anything else unchanged.
std::string MapLibraryName(std::string_view name);

// Load base (the HMODULE) of the object that holds `address`; null when none does.
void* BaseOf(const void* address);
void* ProgramBase();
// Absolute path of the object mapped at `base` ("" when `base` is no object's base).
std::string PathOf(void* base);
// Base of the loaded object whose file name (no folder) equals `fileName` without regard to
// case; a name with a '/' is compared as a whole resolved path. Null when none matches.
void* FindLoaded(std::string_view fileName);

// Absolute folders, in search order and without repeats: the folder of the module holding
// `caller`, the program's folder, then (when wanted) InstallBin. Relative folders are left
// out, so nothing is ever looked up relative to the current directory.
std::vector<std::string> SearchFolders(const void* caller, bool installBinFirst);

std::string FolderOf(const std::string& path);
bool IsRegularFile(const std::string& path);

}  // namespace kp::module::detail
