// File attributes, last-write time and size.
#pragma once

#include <optional>

#include "platform/base/types.h"

// 100 ns units since 1601-01-01 UTC, split in two halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

extern "C" {
// READONLY = the owner write bit is missing (files only); DIRECTORY; NORMAL when neither.
// INVALID_FILE_ATTRIBUTES with the last error set when the path cannot be reached.
KP_API DWORD GetFileAttributesA(const char* path);
// READONLY removes every write bit of a file; without it the owner write bit is set. Other
// attribute bits are accepted and ignored; a folder keeps its permissions.
KP_API BOOL SetFileAttributesA(const char* path, DWORD attributes);
}

namespace kp::fs {
// Last-write time in FILETIME units (100 ns since 1601); nullopt with the last error set when the
// file cannot be reached.
KP_API std::optional<uint64_t> LastWriteTime(const char* path);
// Size in bytes; nullopt with the last error set when the file cannot be reached.
KP_API std::optional<uint64_t> FileSize(const char* path);
// Internal: the attribute word and the FILETIME value of a stat result.
DWORD AttributesOf(unsigned mode);
uint64_t FileTimeOf(int64_t seconds, int64_t nanoseconds);
}  // namespace kp::fs
