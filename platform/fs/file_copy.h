// CopyFileA: the copy keeps the source's last-write time and permissions, and appears at its
// name in one step (a reader never sees half a copy).
#pragma once

#include "platform/base/types.h"

extern "C" {
// FALSE with ERROR_FILE_EXISTS when failIfExists and the target exists, ERROR_ACCESS_DENIED when
// the target is read-only or a folder or the source is a folder, ERROR_FILE_NOT_FOUND for a
// missing source.
KP_API BOOL CopyFileA(const char* existingFile, const char* newFile, BOOL failIfExists);
}
