// SHGetFolderPathA for the per-user application-data folder.
#pragma once

#include "platform/base/types.h"

#define CSIDL_APPDATA 0x001a
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

extern "C" {
// Writes the folder (at most MAX_PATH bytes with the terminator) to `path`. S_OK; E_INVALIDARG for
// another folder id or a null buffer; E_FAIL when the folder is unknown or cannot be made.
// The window argument is unused.
KP_API HRESULT SHGetFolderPathA(void* hwnd, int csidl, HANDLE token, DWORD flags, char* path);
}
