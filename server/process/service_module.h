// The server program's module: the object map's class objects, registration (scripts, AppID
// values, service unit, type library), running as a service or as a local server, the
// message loop and the ordered shutdown.
#pragma once

#include <atomic>
#include <mutex>

#include <vector>

#include "platform/com/atl/atlcom.h"
#include "platform/service/service_types.h"

namespace qxs {

// {45AAE65F-8978-44c2-8B4B-73E776347CDB}, as every registry text writes it.
inline constexpr const char* kAppIdText = "{45AAE65F-8978-44c2-8B4B-73E776347CDB}";

class CServiceModule : public CComModule {
public:
    // The first step of the program: the object map, the service name from string `nameId`
    // and the initial service status.
    void Init(_ATL_OBJMAP_ENTRY* p, HINSTANCE h, UINT nameId, const GUID* plibid);

    HRESULT RegisterServer(BOOL bRegTypeLib, BOOL bService);
    HRESULT UnregisterServer();
    BOOL IsInstalled();
    BOOL Install();
    BOOL Uninstall();
    // Formats into 256 bytes: the event log as a service, standard output otherwise.
    void LogEvent(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void Start();
    void ServiceMain(DWORD argc, LPSTR* argv);
    void Handler(DWORD control);
    void Run();
    void SetServiceStatus(DWORD state);
    // Every stop request: WM_QUIT to the thread that runs Run.
    void PostQuit();

    // The count reaching 0 ends a local server; a service keeps running.
    LONG Unlock() override;

    char m_szServiceName[256] = {};
    SERVICE_STATUS_HANDLE m_hServiceStatus = nullptr;
    SERVICE_STATUS m_status{};  // under m_statusLock: the stop handler runs on the signal thread
    BOOL m_bService = FALSE;
    std::atomic<DWORD> dwThreadID{0};  // read by the stop handler on the signal thread

private:
    std::mutex m_statusLock;
    void ShowFailure(const char* text);
    bool TakeInstanceLock();
    void RegisterClassObjects();
    void RevokeClassObjects();
    static void ServiceMainEntry(DWORD argc, LPSTR* argv);
    static void HandlerEntry(DWORD control);

    std::vector<DWORD> m_classCookies;
};

// The program's one module object (immortal).
CServiceModule& TheModule();

}  // namespace qxs
