/*
 * Turns a Win32 error code or an HRESULT into a fixed English sentence by searching a constant
 * table. An id first has its HRESULT wrapping removed if it carries a Win32 code, and is then
 * compared with the rows from top to bottom. Nothing here is written at run time, so lookups need
 * no lock and can come from different threads at once. An id without a row gives null, which
 * leaves the choice of a fallback to the caller.
 */
#include "platform/module/system_messages.h"

#include "platform/base/errors.h"

namespace kp::module::detail {

namespace {

// One row of the table. Both kinds of code share the unsigned id field: Win32 codes are small
// numbers, while failure HRESULTs have the top bit set, so the two cannot collide. HRESULT
// constants are cast to DWORD in the rows because a negative signed value may not narrow to an
// unsigned one inside braces.
struct Text {
    // Must be the form left after SystemMessage has unwrapped the id. A row with an id of
    // 0x8007xxxx would never match; give the Win32 code xxxx instead, and that one row serves both
    // spellings.
    DWORD id;
    // A string literal ending in "\r\n", as Windows ends its own system messages; code that wants
    // a bare sentence has to strip that. Texts are not unique: ERROR_TIMEOUT and RPC_E_TIMEOUT
    // share one sentence, so an id cannot be told from its text.
    const char* text;
};

// Codes that reach a message formatter: file, folder and driver failures, and the HRESULTs of
// activation, automation and calls between processes, so that no failure reads as empty.
const Text kTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_INVALID_DATA, "The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_NOT_READY, "The device is not ready.\r\n"},
    {ERROR_CRC, "Data error (cyclic redundancy check).\r\n"},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty.\r\n"},
    {ERROR_BAD_PATHNAME, "The specified path is invalid.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
    {ERROR_PIPE_BUSY, "All pipe instances are busy.\r\n"},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress.\r\n"},
    {ERROR_DLL_INIT_FAILED, "A dynamic link library (DLL) initialization routine failed.\r\n"},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error.\r\n"},
    {ERROR_NO_SYSTEM_RESOURCES, "Insufficient system resources exist to complete the requested service.\r\n"},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle.\r\n"},
    {ERROR_INVALID_THREAD_ID, "Invalid thread identifier.\r\n"},
    {RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable.\r\n"},
    {1723u, "The RPC server is too busy to complete this operation.\r\n"},  // RPC_S_SERVER_TOO_BUSY
    {1726u, "The remote procedure call failed.\r\n"},  // RPC_S_CALL_FAILED
    {1727u, "The remote procedure call failed and did not execute.\r\n"},  // RPC_S_CALL_FAILED_DNE
    {DWORD(CO_E_NOTINITIALIZED), "CoInitialize has not been called.\r\n"},
    {DWORD(CO_E_CLASSSTRING), "Invalid class string\r\n"},
    {DWORD(CO_E_ERRORINDLL), "Error in the DLL\r\n"},
    {DWORD(CO_E_OBJNOTREG), "Object is not registered\r\n"},
    {0x800401FDu, "Object is not connected to server\r\n"},  // CO_E_OBJNOTCONNECTED
    {DWORD(CO_E_SERVER_EXEC_FAILURE), "Server execution failed\r\n"},
    {DWORD(CO_E_SERVER_STOPPING), "Object server is stopping when OLE service contacts it\r\n"},
    {DWORD(REGDB_E_READREGDB), "Could not read key from registry\r\n"},
    {DWORD(REGDB_E_WRITEREGDB), "Could not write key to registry\r\n"},
    {DWORD(REGDB_E_KEYMISSING), "Could not find the key in the registry\r\n"},
    {DWORD(REGDB_E_INVALIDVALUE), "Invalid value for registry\r\n"},
    {DWORD(REGDB_E_CLASSNOTREG), "Class not registered\r\n"},
    {DWORD(REGDB_E_IIDNOTREG), "Interface not registered\r\n"},
    {DWORD(CLASS_E_NOAGGREGATION), "Class does not support aggregation (or class object is remote)\r\n"},
    {DWORD(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class\r\n"},
    {DWORD(CONNECT_E_NOCONNECTION), "There is no connection for this connection ID\r\n"},
    {DWORD(CONNECT_E_ADVISELIMIT), "This implementation's limit for advisory connections has been reached\r\n"},
    {DWORD(CONNECT_E_CANNOTCONNECT), "Connection attempt failed\r\n"},
    {DWORD(CONNECT_E_OVERRIDDEN), "Must use a derived interface to connect\r\n"},
    {DWORD(DISP_E_UNKNOWNINTERFACE), "Unknown interface.\r\n"},
    {DWORD(DISP_E_MEMBERNOTFOUND), "Member not found.\r\n"},
    {DWORD(DISP_E_PARAMNOTFOUND), "Parameter not found.\r\n"},
    {DWORD(DISP_E_TYPEMISMATCH), "Type mismatch.\r\n"},
    {DWORD(DISP_E_UNKNOWNNAME), "Unknown name.\r\n"},
    {DWORD(DISP_E_NONAMEDARGS), "No named arguments.\r\n"},
    {DWORD(DISP_E_BADVARTYPE), "Bad variable type.\r\n"},
    {DWORD(DISP_E_EXCEPTION), "Exception occurred.\r\n"},
    {DWORD(DISP_E_OVERFLOW), "Out of present range.\r\n"},
    {DWORD(DISP_E_BADINDEX), "Invalid index.\r\n"},
    {DWORD(DISP_E_UNKNOWNLCID), "Unknown language.\r\n"},
    {DWORD(DISP_E_ARRAYISLOCKED), "Memory is locked.\r\n"},
    {DWORD(DISP_E_BADPARAMCOUNT), "Invalid number of parameters.\r\n"},
    {DWORD(DISP_E_PARAMNOTOPTIONAL), "Parameter not optional.\r\n"},
    {DWORD(DISP_E_BADCALLEE), "Invalid callee.\r\n"},
    {DWORD(DISP_E_NOTACOLLECTION), "Does not support a collection.\r\n"},
    {0x80020012u, "Division by zero.\r\n"},  // DISP_E_DIVBYZERO
    {DWORD(TYPE_E_REGISTRYACCESS), "Error accessing the OLE registry.\r\n"},
    {DWORD(TYPE_E_LIBNOTREGISTERED), "Library not registered.\r\n"},
    {DWORD(TYPE_E_ELEMENTNOTFOUND), "Element not found.\r\n"},
    {DWORD(RPC_E_CALL_REJECTED), "Call was rejected by callee.\r\n"},
    {DWORD(RPC_E_CALL_CANCELED), "Call was canceled by the message filter.\r\n"},
    {DWORD(RPC_E_SERVER_DIED),
     "The callee (server [not server application]) is not available and disappeared; all connections are "
     "invalid. The call may have executed.\r\n"},
    {DWORD(RPC_E_INVALID_DATAPACKET), "The data packet with the marshalled parameter data is incorrect.\r\n"},
    {0x80010012u,
     "The callee (server [not server application]) is not available and disappeared; all connections are "
     "invalid. The call did not execute.\r\n"},  // RPC_E_SERVER_DIED_DNE
    {DWORD(RPC_E_INVALIDMETHOD), "The method called does not exist on the server.\r\n"},
    {DWORD(RPC_E_SERVERFAULT), "The server threw an exception.\r\n"},
    {DWORD(RPC_E_CHANGED_MODE), "Cannot change thread mode after it is set.\r\n"},
    {DWORD(RPC_E_DISCONNECTED), "The object invoked has disconnected from its clients.\r\n"},
    {DWORD(RPC_E_SERVERCALL_RETRYLATER), "The message filter indicated that the application is busy.\r\n"},
    {DWORD(RPC_E_WRONG_THREAD), "The application called an interface that was marshalled for a different thread.\r\n"},
    {DWORD(RPC_E_TIMEOUT), "This operation returned because the timeout period expired.\r\n"},
    {DWORD(RPC_E_UNEXPECTED), "An internal error occurred.\r\n"},
    {DWORD(E_NOTIMPL), "Not implemented\r\n"},
    {DWORD(E_NOINTERFACE), "No such interface supported\r\n"},
    {DWORD(E_POINTER), "Invalid pointer\r\n"},
    {DWORD(E_ABORT), "Operation aborted\r\n"},
    {DWORD(E_FAIL), "Unspecified error\r\n"},
    {DWORD(E_UNEXPECTED), "Catastrophic failure\r\n"},
};

}  // namespace

// The result points at a string literal, so the caller must neither free nor change it, and it
// stays valid after the call without a copy. The last error is left alone, which lets a caller
// look up the text of an error and still report the same code afterwards.
const char* SystemMessage(DWORD id)
{
    // 0x8007 in the upper half marks a failure HRESULT that wraps a Win32 code in its lower 16
    // bits. For example, 0x800706BE becomes 0x06BE, which is 1726, and finds "The remote procedure
    // call failed." Other HRESULTs must keep their upper half, since the lower one means something
    // different in each facility: 0x80010012 is a server that died and 0x80020012 a division by
    // zero, though both end in 0x0012. A plain Win32 code such as 1726 has a zero upper half and
    // passes unchanged.
    if ((id & 0xFFFF0000u) == 0x80070000u) id &= 0xFFFFu;
    // A linear scan, so rows may stand in any order and can stay grouped by subject. The first
    // match wins: a second row with the same id would have no effect.
    for (const auto& t : kTexts)
        if (t.id == id) return t.text;
    // Null is distinct from the text for ERROR_SUCCESS, which is an ordinary row. Callers must
    // test for it before using the result as a string.
    return nullptr;
}

}  // namespace kp::module::detail
