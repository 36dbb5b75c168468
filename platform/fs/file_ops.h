// Deleting and renaming files with the Win32 result codes.
#pragma once

#include "platform/base/types.h"

extern "C" {
// FALSE with ERROR_FILE_NOT_FOUND for a missing file, ERROR_ACCESS_DENIED for a folder or a
// read-only file.
KP_API BOOL DeleteFileA(const char* path);
// Renames a file or folder. FALSE with ERROR_ALREADY_EXISTS when the new name exists,
// ERROR_FILE_NOT_FOUND when the old one does not, ERROR_NOT_SAME_DEVICE across file systems.
KP_API BOOL MoveFileA(const char* existingFile, const char* newFile);
}
