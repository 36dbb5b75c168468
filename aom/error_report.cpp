// Every failure of the object: its HRESULT, the error information, the Application event log,
// and the driver's own status and text for GetDAQLastError.
#include <cstdio>

#include "aom/event_source.h"
#include "aom/messages.h"
#include "aom/ni_card_control.h"
#include "platform/service/event_log.h"

namespace fotelyn {

// Callers return the result directly: it is the HRESULT listed for the id, or E_FAIL with an empty
// description for an unlisted one. Neither a disabled event log nor a source that cannot be opened
// keeps the error information from being set.
HRESULT CNiCardControl::ReportDriverError(DWORD messageId, const char* method, const Insert& insert)
{
    EnsureEventSource();
    const MessageInfo* info = FindMessage(messageId);
    HRESULT hr = info ? info->hr : E_FAIL;
    char hrText[16];
    std::snprintf(hrText, sizeof hrText, "%x", unsigned(hr));
    std::string insertText;
    if (insert.kind == Insert::Number) insertText = std::to_string(insert.number);
    else if (insert.kind == Insert::Text) insertText = insert.text;

    if (eventLogEnabled_) {
        if (HANDLE source = RegisterEventSourceA(nullptr, kEventSource)) {
            LPCSTR strings[3] = {method, hrText, insertText.c_str()};
            // Without an insert the event gets two strings, the method and the code, and no %3.
            WORD count = insert.kind == Insert::None ? 2 : 3;
            ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, messageId, nullptr, count, 0, strings, nullptr);
            DeregisterEventSource(source);
        }
    }
    return AtlReportError(CLSID_NiCardControl, info ? info->description : "", IID_INiCardControl, hr);
}

// Wraps a driver call and hands its status back. Only negative values are errors; a success or a
// warning leaves the last error as it was, so GetDAQLastError may describe an earlier call.
kp::daq::int32 CNiCardControl::CheckDaqStatus(kp::daq::int32 status)
{
    if (status < 0) {
        char text[2048] = {};
        daq_->GetExtendedErrorInfo(text, sizeof text);
        text[sizeof text - 1] = '\0';
        lastDaqErrorText_ = text;
        lastDaqErrorCode_ = status;
    }
    return status;
}

}  // namespace fotelyn
