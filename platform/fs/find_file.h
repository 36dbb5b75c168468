// Wildcard search in one folder: '*' (any run of characters) and '?' (one character) in the last
// path component, compared with regard to case. "*.*" matches every name, as on Windows, and
// "*" also matches "." and "..".
#pragma once

#include "platform/base/types.h"
#include "platform/fs/file_info.h"

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH];
};

extern "C" {
// The first match, or INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (no match) or
// ERROR_PATH_NOT_FOUND (no such folder). Matches come in byte order of their names.
KP_API HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// FALSE with ERROR_NO_MORE_FILES after the last match.
KP_API BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
KP_API BOOL FindClose(HANDLE find);
}
