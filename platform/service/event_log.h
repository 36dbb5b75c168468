// The event log: records go to syslog (ident = source, facility user, priority from the type)
// or to a sink that tests install.
//
// The text comes from the source's message table when the module named by the source's
// "EventMessageFile" value (HKLM ...\EventLog\Application\<source>) is loaded in this process,
// else it reads "event 0x<id>: <string1> | <string2> | ...".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/types.h"

using PSID = void*;

#define EVENTLOG_SUCCESS 0x0000u
#define EVENTLOG_ERROR_TYPE 0x0001u
#define EVENTLOG_WARNING_TYPE 0x0002u
#define EVENTLOG_INFORMATION_TYPE 0x0004u

extern "C" {
// This computer only (server null or empty).
KP_API HANDLE RegisterEventSourceA(LPCSTR serverName, LPCSTR sourceName);
// The user id and raw data are not kept. ERROR_INVALID_PARAMETER for an unknown type or a
// missing string.
KP_API BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                         DWORD dataSize, LPCSTR* strings, LPVOID rawData);
KP_API BOOL DeregisterEventSource(HANDLE eventLog);
}

namespace kp::eventlog {

struct Record {
    std::string source;
    WORD type = 0;
    WORD category = 0;
    DWORD id = 0;
    std::vector<std::string> strings;
    std::string text;  // as written to syslog
};

using Sink = std::function<void(const Record&)>;
// Installs a sink (empty = back to syslog) and returns the previous one.
KP_API Sink SetSink(Sink sink);

}  // namespace kp::eventlog
