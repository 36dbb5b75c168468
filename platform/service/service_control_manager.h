// Registration of a service as a systemd user unit "<name>.service" in
// $XDG_CONFIG_HOME/systemd/user (else $HOME/.config/systemd/user), read at every call.
// The service manager is reached by running `systemctl --user`, found in InstallBin, then
// PATH (never the current directory).
#pragma once

#include "platform/base/types.h"
#include "platform/service/service_types.h"

extern "C" {
// This computer only (machine null or empty; database null or "ServicesActive"). Fails with
// ERROR_PATH_NOT_FOUND when no unit folder can be determined.
KP_API SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess);
// Writes the unit (Type=notify, ExecStart = the program path only, no install section, so it
// starts on demand) and asks the service manager to reload; a manager that cannot be reached
// reads the unit when it starts, so that does not fail the call. Only own-process services
// started on demand; the path must be absolute. Load-order group, tag, dependencies, account
// and password have no meaning for a user unit and are ignored. ERROR_SERVICE_EXISTS when the
// unit exists, ERROR_INVALID_NAME for a name that is no unit name.
KP_API SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD desiredAccess,
                                DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPathName,
                                LPCSTR loadOrderGroup, DWORD* tagId, LPCSTR dependencies,
                                LPCSTR serviceStartName, LPCSTR password);
// ERROR_SERVICE_DOES_NOT_EXIST when the unit file is absent.
KP_API SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess);
// Removes the unit file and asks the service manager to reload.
KP_API BOOL DeleteService(SC_HANDLE service);
// SERVICE_CONTROL_STOP only (`systemctl --user stop`, which returns once the unit stopped);
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when systemctl fails.
KP_API BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
KP_API BOOL CloseServiceHandle(SC_HANDLE handle);
}
