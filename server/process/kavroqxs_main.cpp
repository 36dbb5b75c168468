// KavroQxS: the device server program. Registers itself ("-RegServer", "-UnregServer",
// "-Service"), else runs as a service when its AppID names one, or as a local server that
// ends with its last object.
#include <cstdio>
#include <string>

#include "idl/KavroQxS.h"
#include "platform/base/process.h"
#include "platform/module/library_loader.h"
#include "platform/module/module_entry.h"
#include "platform/module/resource_tables.h"
#include "platform/module/version_marker.h"
#include "platform/registry/registry.h"
#include "platform/service/stop_signals.h"
#include "server/process/command_line_options.h"
#include "server/process/failure_text.h"
#include "server/process/object_map.h"
#include "server/process/service_module.h"

KP_DECLARE_VERSION();

namespace {

constexpr UINT kServiceNameId = 100;
KP_STRING_TABLE({kServiceNameId, "KavroQxS"});

BOOL Entry(HMODULE, DWORD) { return TRUE; }
KP_MODULE_ENTRY(Entry);

// An exit status keeps 8 bits: any failure must read as non-zero. A failure is also said in
// words, since an installer step shows nothing else.
int RegistrationExitStatus(HRESULT hr, const char* what)
{
    if (SUCCEEDED(hr)) return 0;
    const std::string text = qxs::SystemText(DWORD(hr));
    std::fprintf(stderr, "KavroQxS: %s failed: %s%s(0x%08X).\n", what, text.c_str(), text.empty() ? "" : " ",
                 unsigned(hr));
    return 1;
}

// A code that does not fit an exit status reads as 1.
int ExitStatus(LONG error) { return error >= 0 && error < 256 ? int(error) : 1; }

// The is-service flag: the AppID key holds a text value "LocalService". ERROR_SUCCESS, else
// the registry error of opening "AppID" or the server's key.
LONG ReadServiceFlag(BOOL& isService)
{
    HKEY appIds = nullptr;
    LONG result = RegOpenKeyExA(HKEY_CLASSES_ROOT, "AppID", 0, KEY_READ, &appIds);
    if (result != ERROR_SUCCESS) return result;
    HKEY key = nullptr;
    result = RegOpenKeyExA(appIds, qxs::kAppIdText, 0, KEY_READ, &key);
    RegCloseKey(appIds);
    if (result != ERROR_SUCCESS) return result;
    DWORD type = 0;
    isService = RegQueryValueExA(key, "LocalService", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ);
    RegCloseKey(key);
    return ERROR_SUCCESS;
}

}  // namespace

int main()
{
    // Before any thread exists: SIGTERM and SIGINT become the ordered shutdown (as a service,
    // the stop control).
    qxs::CServiceModule& module = qxs::TheModule();
    module.dwThreadID = GetCurrentThreadId();
    kp::service::HandleStopSignals([&module] { module.PostQuit(); });
    KP_MODULE_USE();

    module.Init(qxs::ServerObjectMap(), GetModuleHandleA(nullptr), kServiceNameId, &LIBID_KAVROQXSLib);
    switch (qxs::FindServerOption(GetCommandLineA())) {
    case qxs::ServerOption::UnregServer:
        return RegistrationExitStatus(module.UnregisterServer(), "unregistering the server");
    case qxs::ServerOption::RegServer:
        return RegistrationExitStatus(module.RegisterServer(TRUE, FALSE), "registering the server");
    case qxs::ServerOption::Service:
        return RegistrationExitStatus(module.RegisterServer(TRUE, TRUE),
                                      "registering the server as a service");
    case qxs::ServerOption::None:
        break;
    }
    const LONG opened = ReadServiceFlag(module.m_bService);
    if (opened != ERROR_SUCCESS) return ExitStatus(opened);
    module.Start();
    return ExitStatus(LONG(module.m_status.dwWin32ExitCode));
}
