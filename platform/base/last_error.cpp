/*
 * Holds the calling thread's last error and converts errno values into the Win32 codes stored
 * there. A caller whose system call failed passes errno to SetLastErrorFromErrno, and
 * HResultFromLastError later turns the stored code into an HRESULT on the same thread.
 */
#include "platform/base/errors.h"

#include <cerrno>

namespace {
thread_local DWORD t_lastError = 0;
}

extern "C" {
DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }
}

namespace kp {

DWORD Win32FromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EIO: return ERROR_IO_DEVICE;
    case EAGAIN: return ERROR_NO_SYSTEM_RESOURCES;
    // An errno without its own case still yields a nonzero code, so an unmapped failure never
    // reads as ERROR_SUCCESS.
    default: return ERROR_INVALID_FUNCTION;
    }
}

DWORD SetLastErrorFromErrno(int err)
{
    DWORD code = Win32FromErrno(err);
    SetLastError(code);
    return code;
}

HRESULT HResultFromLastError()
{
    DWORD code = GetLastError();
    // Zero must not go through HRESULT_FROM_WIN32: it would come out as S_OK and report a failure
    // as success.
    return code == 0 ? E_FAIL : HRESULT_FROM_WIN32(code);
}

}  // namespace kp
