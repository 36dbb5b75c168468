/*
 * Runs the server's life, as a service or a local server, and handles its registration. Start goes
 * through the service dispatcher and ServiceMain, or straight to Run; both ways meet in Run, which
 * takes the instance lock, opens the classes to clients, pumps messages until WM_QUIT and then
 * shuts down in a fixed order. The last object, a stop control and the client watch each end the
 * server through PostQuit, so the teardown stays on the thread that called Run. The status record
 * is shared between threads and, after Init, is changed under its lock.
 */
#include "server/process/service_module.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/base/process.h"
#include "platform/com/rpc/class_registration.h"
#include "platform/com/rpc/local_server_activation.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/call_security.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/module/resource_tables.h"
#include "platform/registry/registry.h"
#include "platform/service/event_log.h"
#include "platform/service/service_control_manager.h"
#include "platform/service/service_dispatcher.h"
#include "platform/user/message_box.h"
#include "platform/user/messages.h"
#include "server/log/close_flag.h"
#include "server/log/debug_log.h"
#include "server/log/laser_log.h"
#include "server/log/shared_data_folder.h"
#include "server/process/client_check_adapter.h"
#include "server/process/device_services_factory.h"
#include "server/process/client_watch.h"
#include "server/process/data_folder_check.h"
#include "server/process/failure_text.h"
#include "server/process/server_instance_lock.h"
#include "server/process/service_manager_probe.h"
#include "server/process/shutdown_waits.h"
#include "server/process/stale_name_files.h"
#include "server/transport/usb_device_tables.h"

namespace qxs {

// A server that waited the whole bound for the one before it still has this long to start
// serving before the activation that started it gives up.
constexpr DWORD kStartAfterTheLockMs = 5000;
// The lock wait is built from the shutdown bound, so raising that bound can break this limit; the
// build then stops here instead of activations timing out.
static_assert(kInstanceLockWaitMs + kStartAfterTheLockMs <= kp::com::kServerStartWaitMs);

namespace {

constexpr UINT kAppIdScript = 100;

// HKCR "AppID" and then the server's AppID key.
LONG OpenAppIdKey(REGSAM access, HKEY& key)
{
    HKEY appIds = nullptr;
    LONG result = RegOpenKeyExA(HKEY_CLASSES_ROOT, "AppID", 0, access, &appIds);
    if (result != ERROR_SUCCESS) return result;
    result = RegOpenKeyExA(appIds, kAppIdText, 0, access, &key);
    // The parent key is closed on both outcomes; on success the caller owns `key` and must close
    // it.
    RegCloseKey(appIds);
    return result;
}

LONG SetText(HKEY key, const char* name, const char* text)
{
    // The size of a REG_SZ value counts the terminating null: "-Service" is stored as 9 bytes.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          DWORD(std::char_traits<char>::length(text) + 1));
}

}  // namespace

CServiceModule& TheModule()
{
    static CServiceModule* module = new CServiceModule;  // immortal
    return *module;
}

void CServiceModule::Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, UINT nameId, const GUID* plibid)
{
    CComModule::Init(p, h, plibid);
    // Main replaces this with the registry's flag before Start. Registration runs with TRUE, so an
    // object count that falls to zero then posts no quit.
    m_bService = TRUE;
    LoadStringA(h, nameId, m_szServiceName, sizeof m_szServiceName);
    m_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    m_status.dwCurrentState = SERVICE_STOPPED;
    m_status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    m_status.dwWin32ExitCode = 0;
    m_status.dwServiceSpecificExitCode = 0;
    m_status.dwCheckPoint = 0;
    m_status.dwWaitHint = 0;
}

// Only a local server ends with its last object; a service stays up at a count of zero until it is
// told to stop.
LONG CServiceModule::Unlock()
{
    LONG count = CComModule::Unlock();
    if (count == 0 && !m_bService) {
        // From here on an activation would get an object that dies with this process.
        CoSuspendClassObjects();
        PostQuit();
    }
    return count;
}

// Posting lets other threads ask for the end without touching the teardown. Run sets dwThreadID
// again because ServiceMain may run on another thread than main.
void CServiceModule::PostQuit() { PostThreadMessageA(dwThreadID, WM_QUIT, 0, 0); }

// FALSE covers both a missing service and a manager that cannot be opened.
BOOL CServiceModule::IsInstalled()
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return FALSE;
    BOOL installed = FALSE;
    if (SC_HANDLE service = OpenServiceA(manager, m_szServiceName, SERVICE_QUERY_CONFIG)) {
        installed = TRUE;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return installed;
}

// The box, with the failure's code kept for the caller. Boxes come only at registration,
// before any client (reentrancy #11).
void CServiceModule::ShowFailure(const char* text)
{
    // The box may set an error of its own, while RegisterServer reads the last error after Install
    // has failed.
    const DWORD error = GetLastError();
    MessageBoxA(nullptr, text, m_szServiceName, MB_OK);
    SetLastError(error);
}

BOOL CServiceModule::Install()
{
    if (IsInstalled()) return TRUE;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        ShowFailure("Couldn't open service manager");
        return FALSE;
    }
    const std::string path = ModulePath();
    // The path goes in without options, since main takes "-Service" as a request to register, not
    // to run. The dependency list must end with an empty string: the written null and the
    // literal's own make the two that are needed.
    SC_HANDLE service = CreateServiceA(manager, m_szServiceName, m_szServiceName, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       path.c_str(), nullptr, nullptr, "RPCSS\0", nullptr, nullptr);
    if (!service) {
        CloseServiceHandle(manager);
        ShowFailure("Couldn't create service");
        return FALSE;
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return TRUE;
}

BOOL CServiceModule::Uninstall()
{
    // Nothing to remove counts as success, so RegisterServer can call this on a machine that never
    // had the service.
    if (!IsInstalled()) return TRUE;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        MessageBoxA(nullptr, "Couldn't open service manager", m_szServiceName, MB_OK);
        return FALSE;
    }
    SC_HANDLE service = OpenServiceA(manager, m_szServiceName, SERVICE_STOP | DELETE);
    if (!service) {
        CloseServiceHandle(manager);
        MessageBoxA(nullptr, "Couldn't open service", m_szServiceName, MB_OK);
        return FALSE;
    }
    SERVICE_STATUS status{};
    // The result is ignored on purpose of the next step: a service that is not running cannot be
    // stopped but must still be deleted.
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    const BOOL deleted = DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!deleted) {
        MessageBoxA(nullptr, "Service could not be deleted", m_szServiceName, MB_OK);
        return FALSE;
    }
    return TRUE;
}

// The order keeps the registry and the service unit in step: manager test, old unit out, new unit
// in, AppID key, service values, then the classes. Every return after a successful CoInitialize
// needs its CoUninitialize.
HRESULT CServiceModule::RegisterServer(BOOL bRegTypeLib, BOOL bService)
{
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) return hr;
    // A service registration changes nothing unless the service manager can take the unit:
    // the registry must never name a service that cannot be started.
    if (bService) {
        std::string why;
        if (!ServiceManagerReachable(why)) {
            std::fprintf(stderr, "%s: the service manager cannot be reached: %s; nothing was registered.\n",
                         m_szServiceName, why.c_str());
            CoUninitialize();
            return HRESULT_FROM_WIN32(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        }
    }
    Uninstall();  // a service entry of an earlier registration
    if (bService && !Install()) {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "%s: the service unit could not be installed: %s; nothing was registered.\n",
                     m_szServiceName, SystemText(error).c_str());
        CoUninitialize();
        // Without a recorded error E_FAIL is returned, because HRESULT_FROM_WIN32(0) would read as
        // success.
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    // The script creates the AppID key, so it has to run before OpenAppIdKey.
    UpdateRegistryFromResource(kAppIdScript, TRUE);
    HKEY key = nullptr;
    const LONG opened = OpenAppIdKey(KEY_WRITE | KEY_READ, key);
    if (opened != ERROR_SUCCESS) {
        if (bService) Uninstall();  // no unit without the registry naming it
        CoUninitialize();
        return HRESULT_FROM_WIN32(DWORD(opened));
    }
    // Removed in both modes: a plain registration over an earlier service one must leave no flag,
    // or main would start the server as a service.
    RegDeleteValueA(key, "LocalService");
    if (bService) {
        // Main tests only that this value exists and is text, not what it says.
        SetText(key, "LocalService", "KavroQxS");
        SetText(key, "ServiceParameters", "-Service");
    }
    hr = CComModule::RegisterServer(bRegTypeLib);
    std::string dataFolder;
    if (SUCCEEDED(GetSharedDataFolder(dataFolder))) RemoveStaleNameFiles(dataFolder);
    CoUninitialize();
    RegCloseKey(key);
    return hr;
}

// A failed step does not stop the later ones, so as much as possible is removed. The result is the
// first failure in the order AppID script, classes, service.
HRESULT CServiceModule::UnregisterServer()
{
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) return hr;
    const HRESULT appId = UpdateRegistryFromResource(kAppIdScript, FALSE);
    const BOOL uninstalled = Uninstall();
    hr = CComModule::UnregisterServer(TRUE);
    CoUninitialize();
    if (FAILED(appId)) return appId;
    if (FAILED(hr)) return hr;
    return uninstalled ? S_OK : E_FAIL;
}

void CServiceModule::LogEvent(const char* format, ...)
{
    char message[256];
    va_list args;
    va_start(args, format);
    // Longer texts are cut to 255 characters and still end with a null.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (m_bService) {
        HANDLE source = RegisterEventSourceA(nullptr, m_szServiceName);
        if (source) {
            const char* strings[1] = {message};
            ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
            DeregisterEventSource(source);
        }
    } else {
        std::printf("%s\n", message);
        // Standard output is buffered when it goes to a pipe or file; the flush makes the line
        // appear at once.
        std::fflush(stdout);
    }
}

// The service API takes plain function pointers, so the static entries pass the call on to the one
// module.
void CServiceModule::ServiceMainEntry(DWORD argc, LPSTR* argv) { TheModule().ServiceMain(argc, argv); }

void CServiceModule::HandlerEntry(DWORD control) { TheModule().Handler(control); }

void CServiceModule::Start()
{
    if (m_bService) {
        SERVICE_TABLE_ENTRYA table[] = {{m_szServiceName, ServiceMainEntry}, {nullptr, nullptr}};
        // On success this returns only after the service has stopped, with Run already done inside
        // ServiceMain. On failure the flag is cleared and the process carries on as a local
        // server, which then also ends with its last object.
        if (!StartServiceCtrlDispatcherA(table)) m_bService = FALSE;
    }
    if (!m_bService) Run();
}

void CServiceModule::ServiceMain(DWORD, LPSTR*)
{
    {
        std::lock_guard<std::mutex> hold(m_statusLock);
        // Stored directly, as there is no status handle to report through yet.
        m_status.dwCurrentState = SERVICE_START_PENDING;
    }
    m_hServiceStatus = RegisterServiceCtrlHandlerA(m_szServiceName, HandlerEntry);
    if (!m_hServiceStatus) {
        LogEvent("Handler not installed");
        return;
    }
    SetServiceStatus(SERVICE_START_PENDING);
    {
        // The block ends before Run because SetServiceStatus takes the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> hold(m_statusLock);
        m_status.dwWin32ExitCode = 0;
        m_status.dwCheckPoint = 0;
        m_status.dwWaitHint = 0;
    }
    Run();
    // Reported only after Run has finished the whole teardown. It carries the exit code that
    // TakeInstanceLock may have set.
    SetServiceStatus(SERVICE_STOPPED);
    LogEvent("Service stopped");
}

void CServiceModule::Handler(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
        // Only the pending state is reported here; the posted quit ends the message loop, and
        // ServiceMain reports the stop once Run returns.
        SetServiceStatus(SERVICE_STOP_PENDING);
        PostQuit();
        break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
    case SERVICE_CONTROL_INTERROGATE:
    case SERVICE_CONTROL_SHUTDOWN:
        break;
    default:
        LogEvent("Bad service request");
    }
}

void CServiceModule::SetServiceStatus(DWORD state)
{
    std::lock_guard<std::mutex> hold(m_statusLock);
    m_status.dwCurrentState = state;
    // A local server has no handle, so its state is just stored. The leading :: selects the API
    // function rather than this method.
    if (m_hServiceStatus) ::SetServiceStatus(m_hServiceStatus, &m_status);
}

void CServiceModule::RegisterClassObjects()
{
    // The map ends at an entry without a class id. A failure ends the loop, but the classes before
    // it stay registered and their cookies are kept for RevokeClassObjects.
    for (_ATL_OBJMAP_ENTRY* e = m_pObjMap; e && e->pclsid; ++e) {
        IUnknown* factory = nullptr;
        if (FAILED(GetClassObject(*e->pclsid, IID_IUnknown, reinterpret_cast<void**>(&factory)))) return;
        DWORD cookie = 0;
        const HRESULT hr = CoRegisterClassObject(*e->pclsid, factory, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                                 REGCLS_MULTIPLEUSE, &cookie);
        // The registration holds its own reference to the factory until it is revoked.
        factory->Release();
        if (FAILED(hr)) return;
        m_classCookies.push_back(cookie);
    }
}

void CServiceModule::RevokeClassObjects()
{
    for (DWORD cookie : m_classCookies) CoRevokeClassObject(cookie);
    m_classCookies.clear();
}

// Waits for the server before it to close its devices; false (said in the log and on
// standard error, which an activation reports) when this one must not open them.
bool CServiceModule::TakeInstanceLock()
{
    const ULONGLONG start = GetTickCount64();
    bool waited = false;
    pid_t before = 0;
    std::string why;
    const InstanceLock lock = TakeServerInstanceLock(
        kInstanceLockWaitMs,
        [&](pid_t holder) {
            // Runs only when another process holds the lock, and before the wait begins; the pid
            // is kept for the time-out message below.
            waited = true;
            before = holder;
            const std::string line = "waits for the server before it (pid " + std::to_string(holder) +
                                     ") to close the devices, at most " + std::to_string(kInstanceLockWaitMs) + " ms";
            WriteDebugLog("KavroQxS", line.c_str(), 3, 0);
        },
        why);
    if (lock == InstanceLock::Taken) {
        if (waited) {
            const std::string line =
                "the server before it has closed; goes on after " + std::to_string(GetTickCount64() - start) + " ms";
            WriteDebugLog("KavroQxS", line.c_str(), 3, 0);
        }
        return true;
    }
    const std::string line =
        lock == InstanceLock::TimedOut
            ? "another KavroQxS (pid " + std::to_string(before) + ") still holds the devices after " +
                  std::to_string(kInstanceLockWaitMs) + " ms; this one ends without opening them"
            : "cannot take the server's instance lock (" + why + "); this one ends without opening the devices";
    WriteDebugLog("KavroQxS", line.c_str(), 3, 0);
    std::fprintf(stderr, "%s: %s.\n", m_szServiceName, line.c_str());
    std::fflush(stderr);
    std::lock_guard<std::mutex> hold(m_statusLock);
    // Main turns this into the exit status of a local server: ERROR_ACCESS_DENIED (5) fits and
    // stays 5, ERROR_TIMEOUT (1460) does not and becomes 1.
    m_status.dwWin32ExitCode = lock == InstanceLock::TimedOut ? ERROR_TIMEOUT : ERROR_ACCESS_DENIED;
    return false;
}

void CServiceModule::Run()
{
    ResetDeviceTables();
    dwThreadID = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Started before the lock is taken, since TakeInstanceLock already writes to this log.
    StartDebugLogThread();
    // The result is not used: the server also runs without a writable folder, only without logs.
    CheckDataFolderWritable();
    ClientWatch& watch = TheClientWatch();
    // Not serving before the lock: an activation meanwhile waits for the endpoint as for any
    // starting server, and no device of this process is opened beside the closing one's.
    if (TakeInstanceLock()) {
        // Only processes of the same user reach the server (checked on every connection), in
        // place of a descriptor that lets every caller in.
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE,
                             nullptr, EOAC_NONE, nullptr);
        InstallClientWatchHooks();
        InstallDeviceServices();
        // Called on the watch thread, hence the locked status change and a posted quit instead of
        // a direct shutdown.
        watch.SetStopAction([this] {
            SetServiceStatus(SERVICE_STOP_PENDING);
            PostQuit();
        });
        // Comes after the hooks, the device services and the stop action, because a client can ask
        // for a device as soon as its class is registered.
        RegisterClassObjects();
        LogEvent("Service started");
        if (m_bService) SetServiceStatus(SERVICE_RUNNING);
        watch.ClearThread();

        MSG msg;
        while (kp::user::ServingGetMessage<10>(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    }

    // The teardown also runs when the lock was not taken; the cookie list is then empty and
    // nothing is revoked. Revoking comes first so that no new client arrives while the rest
    // closes.
    RevokeClassObjects();
    Sleep(kRevokePauseMs);
    OutputDebugStringA("DoDED Terminate<1>\n");
    // Set before the thread waits below; the release order lets a thread that reads the flag with
    // acquire also see what was written before it.
    g_bClose.store(1, std::memory_order_release);
    EndDebugLogThread(kLogThreadEndMs);  // pauses kLogThreadPauseMs first
    OutputDebugStringA("DoDED Terminate<2>\n");
    EndLaserLogThread(kLaserLogThreadEndMs);
    OutputDebugStringA("DoDED Terminate<3>\n");
    // Like the log threads' ends, this wait has a limit, which keeps the whole shutdown within a
    // bound that the next server can wait out.
    watch.EndThread(kClientWatchEndMs);
    AppendProcessEndLine();
    CoUninitialize();
    // The instance lock is not released here: it goes with the process, so the next server cannot
    // open the devices before this call is done.
    CloseDeviceHandle();
}

}  // namespace qxs
