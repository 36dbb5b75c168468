// Libraries by their Windows names: loading, exports, handles and file names.
//
// "X.dll" is the file "libX.so", "X.exe" the file "X"; a name with a '/' is a path used as is.
// A plain name is searched in the folder of the calling module, the program's folder,
// InstallBin, then the system loader path, never in the current directory. The calling module
// is found from the return address: a caller that tail-calls LoadLibraryA counts as its own
// caller. An HMODULE is the module's load base, so LoadLibraryA and GetModuleHandleA agree.
// Libraries stay mapped until the process ends.
#pragma once

#include "platform/base/types.h"

extern "C" {
// Null with ERROR_MOD_NOT_FOUND when no file is found or it cannot be loaded, with
// ERROR_DLL_INIT_FAILED when the module's attach fails.
KP_API HMODULE LoadLibraryA(const char* fileName);
// Drops a LoadLibraryA reference; the last one runs the module's detach.
KP_API BOOL FreeLibrary(HMODULE module);
// Exports of the module itself (C linkage); null with ERROR_PROC_NOT_FOUND.
KP_API FARPROC GetProcAddress(HMODULE module, const char* procName);
// Null name: the program. No reference is taken.
KP_API HMODULE GetModuleHandleA(const char* moduleName);
// Null module: the program. A short buffer gets the cut, terminated path, the return value is
// `size` and the last error ERROR_INSUFFICIENT_BUFFER.
KP_API DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);
// Thread notifications are never sent; always TRUE.
KP_API BOOL DisableThreadLibraryCalls(HMODULE module);
}
