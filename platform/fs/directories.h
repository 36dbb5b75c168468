// Folder creation with the Win32 result codes.
#pragma once

#include "platform/base/types.h"

extern "C" {
// One folder level. FALSE with ERROR_ALREADY_EXISTS when anything of that name exists,
// ERROR_PATH_NOT_FOUND when its parent is missing. The security argument is unused.
KP_API BOOL CreateDirectoryA(const char* path, void* security);
// Every missing level of an absolute folder path. ERROR_SUCCESS; ERROR_ALREADY_EXISTS when the
// folder exists; ERROR_FILE_EXISTS when a file holds the name; ERROR_BAD_PATHNAME for a relative
// path; ERROR_PATH_NOT_FOUND when a file holds the name of a level above.
KP_API int SHCreateDirectoryExA(void* hwnd, const char* path, const void* security);
// The folders of `path` up to its last separator: "a/b/" and "a/b/file.ini" both make a/b.
KP_API BOOL MakeSureDirectoryPathExists(const char* path);
}
