/*
 * Turns Windows error codes from driver calls into text, once for a caller's buffer and once for
 * the debug log. The first function reads the thread's last error itself, while the second is
 * given the code, so the two can be used independently.
 */
#include "server/transport/driver_error_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/errors.h"
#include "platform/module/format_message.h"
#include "server/log/debug_log.h"

namespace qxs {

// Call this right after the failed driver call, because other Windows calls in between can replace
// the last error.
void GetDriverErrorText(char* buffer, int size)
{
    if (!buffer || size <= 0) return;
    std::memset(buffer, 0, static_cast<size_t>(size));
    const char* text;
    switch (GetLastError()) {
    case ERROR_CRC: text = "Failed : USB Transfer(Err_CRC)"; break;
    case ERROR_INVALID_PARAMETER: text = "Failed : Invalid Size(Err_Param)"; break;
    case ERROR_INSUFFICIENT_BUFFER: text = "failed : Memory Size Small(Err_Size)"; break;
    case ERROR_PIPE_BUSY: text = "Failed : PIPE Busy(Err_Pipe)"; break;
    case ERROR_NO_SYSTEM_RESOURCES: text = "falied : Memory allocate error(Err_Resource)"; break;
    default: text = "Failed : Unknown"; break;
    }
    // Cuts and still terminates: a size of 7 leaves "Failed" of "Failed : Unknown".
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

void GetDriverErrorName(const char* tag, DWORD error, int slot)
{
    if (!tag) return;
    const char* name = nullptr;
    // Windows turns a driver's NT status into a Win32 code; this goes back the other way, so
    // STATUS_DEVICE_DATA_ERROR arrives as ERROR_CRC. Several statuses can share one code, so the
    // name is the likely one.
    switch (error) {
    case ERROR_NOT_READY: name = "STATUS_DEVICE_NOT_READY"; break;
    case ERROR_CRC: name = "STATUS_DEVICE_DATA_ERROR"; break;
    case ERROR_INVALID_PARAMETER: name = "STATUS_INVALID_PARAMETER"; break;
    case ERROR_SEM_TIMEOUT: name = "STATUS_IO_TIMEOUT"; break;
    case ERROR_INSUFFICIENT_BUFFER: name = "STATUS_BUFFER_TOO_SMALL"; break;
    case ERROR_PIPE_BUSY: name = "STATUS_PIPE_BUSY"; break;
    case ERROR_IO_PENDING: name = "STATUS_PENDING"; break;
    case ERROR_IO_DEVICE: name = "STATUS_IO_DEVICE_ERROR"; break;
    case ERROR_NO_SYSTEM_RESOURCES: name = "STATUS_INSUFFICIENT_RESOURCES"; break;
    default: break;
    }
    std::string line;
    if (name) {
        line = std::string(" Device Driver Error : ") + name;
    } else {
        char message[512] = {};
        // Inserts are ignored because no arguments are passed for them. If no text is found, the
        // zeroed buffer leaves the line ending after its colon.
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 1033, message,
                       sizeof message, nullptr);
        std::string text = message;
        // System messages end in a line break, which would split the log entry.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '\t'))
            text.pop_back();
        line = " Device Driver Unknown Error : " + text;
    }
    WriteDebugLog(tag, line.c_str(), 0, slot);
}

}  // namespace qxs
