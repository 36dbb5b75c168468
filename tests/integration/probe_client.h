// What the cross-process tests share: registering the probe server in the sandbox, activating
// it, bounded polling, and sinks of the client's side.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

#include "idl/remote_probe.h"
#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/sandbox_processes.h"
#include "tests/integration/agile_sink.h"
#include "tests/integration/registry_text.h"
#include "tests/integration/probe_ids.h"

namespace kp::testing {

// Registers the probe server and bounds every call wait, so a deadlock fails instead of hanging.
inline void RegisterProbeServer()
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    setenv(kProbeStartsVariable, (Sandbox::Root() + "/starts").c_str(), 1);
    setenv(kProbeBusyVariable, (Sandbox::Root() + "/busy").c_str(), 1);
    std::string key = "CLSID\\" + guid::ToString(CLSID_RemoteProbe);
    // Lower case in the registry text, as real registrations write it: the endpoint must not care.
    std::string appId = guid::ToString(APPID_RemoteProbe);
    for (char& c : appId) c = char(std::tolower(static_cast<unsigned char>(c)));
    SetRegistryText(key, "AppID", appId);
    SetRegistryText(key + "\\LocalServer32", nullptr, KP_PROBE_SERVER);
}

inline IRemoteProbe* ActivateProbe(HRESULT* result = nullptr)
{
    void* p = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_RemoteProbe, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteProbe, &p);
    if (result) *result = hr;
    else EXPECT_EQ(S_OK, hr);
    return static_cast<IRemoteProbe*>(p);
}

inline LONG ServerPid(IRemoteProbe* probe)
{
    LONG pid = 0;
    EXPECT_EQ(S_OK, probe->Pid(&pid));
    return pid;
}

// Polls `condition` for up to `ms`; no timing is measured, the bound only keeps a fault from hanging.
inline bool Eventually(const std::function<bool()>& condition, int ms = 10000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

// Ended: a zombie has, though its parent may reap it late (an orphan waits for the init's round).
inline bool ProcessGone(pid_t pid) { return !ProcessRuns(pid); }

// An event sink of the client: counts OnTick events and notes the thread they ran on. It
// answers the event interface itself unless told not to (connection points ask for it).
class TickSink final : public IDispatch, public IAgileObject {
public:
    explicit TickSink(bool agile, bool answersEvents = true) : agile_(agile), answersEvents_(answersEvents) {}
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || (answersEvents_ && iid == DIID__IProbeEvents))
            *itf = static_cast<IDispatch*>(this);
        else if (iid == IID_IAgileObject && agile_) *itf = static_cast<IAgileObject*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack
    HRESULT GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id != 1 || !params || params->cArgs != 1 || params->rgvarg[0].vt != VT_I4) return DISP_E_MEMBERNOTFOUND;
        ++ticks;
        lastThread = GetCurrentThreadId();
        return S_OK;
    }
    std::atomic<ULONG> refs{0};
    std::atomic<int> ticks{0};
    std::atomic<DWORD> lastThread{0};

private:
    bool agile_;
    bool answersEvents_;
};

}  // namespace kp::testing
