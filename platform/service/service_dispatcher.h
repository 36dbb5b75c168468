// Service mode under the systemd user manager: the dispatcher, the control handler and the
// status reports (sd_notify over $NOTIFY_SOCKET).
#pragma once

#include "platform/base/types.h"
#include "platform/service/service_types.h"

extern "C" {
// Runs the first entry's ServiceMain on the calling thread and returns TRUE when it returns.
// Only a process the service manager started (INVOCATION_ID and NOTIFY_SOCKET set) is a
// service: otherwise FALSE with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
KP_API BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* serviceTable);
// Valid inside ServiceMain, for the dispatched name (ERROR_SERVICE_DOES_NOT_EXIST otherwise).
// The handler gets SERVICE_CONTROL_STOP on the stop-signal thread (see stop_signals.h).
KP_API SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR serviceName, LPHANDLER_FUNCTION handler);
// START_PENDING -> "STATUS=starting", RUNNING -> "READY=1", STOP_PENDING -> "STOPPING=1",
// STOPPED -> nothing (the manager sees the process end). Other states: ERROR_INVALID_DATA.
KP_API BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS status);
}

namespace kp::service::detail {
// The handler registered by the running ServiceMain, or null.
LPHANDLER_FUNCTION StopHandler();
}  // namespace kp::service::detail
