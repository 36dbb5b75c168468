/*
 * Runs a process's single service and passes its state changes to the service manager as notify
 * messages. StartServiceCtrlDispatcherA calls ServiceMain on the calling thread and returns when
 * that returns; in between, ServiceMain must register a handler before SetServiceStatus accepts
 * its handle. One process-wide state holds the running flag, the name and the handler, and the
 * status handle is simply its address.
 */
#include "platform/service/service_dispatcher.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/service/service_notify.h"

namespace kp::service {

namespace {

// The mutex guards `running` and `name` and orders the handler's writers; the handler is atomic so
// that StopHandler can read it without the lock.
struct DispatchState {
    std::mutex lock;
    bool running = false;
    std::string name;
    std::atomic<LPHANDLER_FUNCTION> handler{nullptr};
};

DispatchState& State()
{
    static auto* state = new DispatchState;  // immortal
    return *state;
}

// The one status handle: valid while a registered ServiceMain runs.
SERVICE_STATUS_HANDLE StatusHandle() { return reinterpret_cast<SERVICE_STATUS_HANDLE>(&State()); }

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

// The acquire load pairs with the release stores, so whoever sees the handler also sees what was
// written before it was registered. Null means none is registered.
LPHANDLER_FUNCTION detail::StopHandler() { return State().handler.load(std::memory_order_acquire); }

}  // namespace kp::service

using kp::service::State;

extern "C" {

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* serviceTable)
{
    // Only the first table entry is looked at; later entries are ignored.
    if (!serviceTable || !serviceTable[0].lpServiceName || !*serviceTable[0].lpServiceName ||
        !serviceTable[0].lpServiceProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The service manager sets both for the processes it starts.
    if (!kp::service::IsSet("INVOCATION_ID") || !kp::service::IsSet("NOTIFY_SOCKET")) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    auto& state = State();
    std::string name = serviceTable[0].lpServiceName;
    {
        // The lock covers just the claim. Held across ServiceMain, it would deadlock when
        // RegisterServiceCtrlHandlerA takes the same mutex.
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.running) {
            SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
            return FALSE;
        }
        state.running = true;
        state.name = name;
    }
    // argv needs writable characters, so it points into the local copy, which lasts as long as the
    // ServiceMain call.
    char* argv[] = {name.data(), nullptr};
    serviceTable[0].lpServiceProc(1, argv);
    {
        // Clearing the handler makes the status handle invalid again, and clearing the flag lets a
        // later dispatch start.
        std::lock_guard<std::mutex> guard(state.lock);
        state.running = false;
        state.handler.store(nullptr, std::memory_order_release);
    }
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR serviceName, LPHANDLER_FUNCTION handler)
{
    if (!serviceName || !handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The name must match the table entry, ignoring case. Registering again during the same run
    // replaces the handler.
    if (!state.running || !kp::text::EqualNoCase(state.name, serviceName)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    state.handler.store(handler, std::memory_order_release);
    return kp::service::StatusHandle();
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS status)
{
    // The handle value is the same for the whole process, so the registered handler is what tells
    // whether it is valid now.
    if (statusHandle != kp::service::StatusHandle() || !kp::service::detail::StopHandler()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (status->dwCurrentState) {
    case SERVICE_START_PENDING: return kp::service::Notify("STATUS=starting") ? TRUE : FALSE;
    case SERVICE_RUNNING: return kp::service::Notify("READY=1") ? TRUE : FALSE;
    case SERVICE_STOP_PENDING: return kp::service::Notify("STOPPING=1") ? TRUE : FALSE;
    // Accepted without a message: the service manager sees the stop when the process ends.
    case SERVICE_STOPPED: return TRUE;
    default: SetLastError(ERROR_INVALID_DATA); return FALSE;
    }
}

}
