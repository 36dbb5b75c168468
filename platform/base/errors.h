// HRESULT and Win32 error codes, the thread's last error, and errno mapping.
#pragma once

#include "platform/base/types.h"

// Only the sign bit decides, so S_FALSE (1) counts as success too.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define IS_ERROR(hr) ((((DWORD)(hr)) >> 31) == 1)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// The mask also drops the sign bits that the right shift copies down: 0x80070005 gives 7.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
#define SCODE_CODE(sc) ((sc) & 0xFFFF)
// The fields are not masked, so each must fit its place: severity 1, facility 7 and code 5 give
// 0x80070005.
#define MAKE_HRESULT(sev, fac, code) \
    ((HRESULT)(((DWORD)(sev) << 31) | ((DWORD)(fac) << 16) | ((DWORD)(code))))
#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_DISPATCH 2
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1

// Zero and values with the top bit set pass through unchanged, so S_OK stays S_OK and an existing
// failure HRESULT is not wrapped twice. Other codes keep their low 16 bits: 2 becomes 0x80070002.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD x)
{
    return (HRESULT)x <= 0 ? (HRESULT)x : (HRESULT)((x & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}

// Pastes a u suffix onto the argument, which must therefore be a bare literal; the cast then makes
// it negative for codes from 0x80000000 up.
#define KP_HR(x) ((HRESULT)(x##u))

// Standard HRESULTs.
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL KP_HR(0x80004001)
#define E_NOINTERFACE KP_HR(0x80004002)
#define E_POINTER KP_HR(0x80004003)
#define E_ABORT KP_HR(0x80004004)
#define E_FAIL KP_HR(0x80004005)
#define E_UNEXPECTED KP_HR(0x8000FFFF)
// This and the next three equal HRESULT_FROM_WIN32 of codes 5, 6, 14 and 87, so a converted Win32
// error compares equal to them.
#define E_ACCESSDENIED KP_HR(0x80070005)
#define E_HANDLE KP_HR(0x80070006)
#define E_OUTOFMEMORY KP_HR(0x8007000E)
#define E_INVALIDARG KP_HR(0x80070057)
#define CO_E_NOTINITIALIZED KP_HR(0x800401F0)
#define CO_E_CLASSSTRING KP_HR(0x800401F3)
#define RPC_E_CHANGED_MODE KP_HR(0x80010106)

// Win32 error codes.
#define ERROR_SUCCESS 0u
#define NO_ERROR 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
// Converts to 0x80070008, which is not E_OUTOFMEMORY; that one corresponds to ERROR_OUTOFMEMORY
// (14).
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_BAD_FORMAT 11u
#define ERROR_INVALID_DATA 13u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_NOT_READY 21u
#define ERROR_CRC 23u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_SEM_TIMEOUT 121u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_BAD_PATHNAME 161u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_PIPE_BUSY 231u
#define ERROR_MORE_DATA 234u
#define ERROR_NO_MORE_ITEMS 259u
#define ERROR_NOT_OWNER 288u
#define ERROR_MR_MID_NOT_FOUND 317u
#define ERROR_IO_PENDING 997u
#define ERROR_NOACCESS 998u
#define ERROR_BADDB 1009u
#define ERROR_BADKEY 1010u
#define ERROR_CANTREAD 1012u
#define ERROR_CANTWRITE 1013u
#define ERROR_KEY_DELETED 1018u
#define ERROR_DLL_INIT_FAILED 1114u
#define ERROR_IO_DEVICE 1117u
#define ERROR_FAILED_SERVICE_CONTROLLER_CONNECT 1063u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_NO_SYSTEM_RESOURCES 1450u
#define ERROR_TIMEOUT 1460u
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u

extern "C" {
KP_API DWORD GetLastError();
KP_API void SetLastError(DWORD code);
}

namespace kp {
// Win32 code for an errno value (ENOENT -> ERROR_FILE_NOT_FOUND, ...).
KP_API DWORD Win32FromErrno(int err);
// Sets the thread's last error from errno and returns the Win32 code.
KP_API DWORD SetLastErrorFromErrno(int err);
// HRESULT of the thread's last error (E_FAIL when it is zero).
KP_API HRESULT HResultFromLastError();
}  // namespace kp
