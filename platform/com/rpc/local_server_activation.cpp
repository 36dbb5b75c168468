#include "platform/com/rpc/local_server_activation.h"

#include <time.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/debug.h"
#include "platform/base/text.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/rpc/app_id.h"
#include "platform/com/rpc/incoming_frames.h"
#include "platform/com/rpc/server_launch.h"
#include "platform/com/rpc/server_trace.h"
#include "platform/com/runtime/apartment.h"
#include "platform/base/clock.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/spawn_lock.h"

namespace kp::com {
namespace {

constexpr DWORD kServerStartMs = kServerStartWaitMs;
constexpr DWORD kHelloMs = 30000;
constexpr DWORD kPollMs = 10;
constexpr int kTries = 3;

struct Servers {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<rpc::Connection>> byAppId;
};

Servers& TheServers()
{
    static Servers* s = new Servers;  // immortal
    return *s;
}

int64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Forget(const std::string& appId, const std::shared_ptr<rpc::Connection>& c)
{
    Servers& s = TheServers();
    std::lock_guard lock(s.mutex);
    auto it = s.byAppId.find(appId);
    if (it != s.byAppId.end() && it->second == c) s.byAppId.erase(it);
}

// Connect's failures as activation results; `absent` when nobody serves the endpoint.
HRESULT ConnectResult(DWORD err, bool& absent)
{
    absent = err == ERROR_FILE_NOT_FOUND || err == RPC_S_SERVER_UNAVAILABLE;
    if (err == ERROR_ACCESS_DENIED) return E_ACCESSDENIED;
    if (err == ERROR_TIMEOUT) return CO_E_SERVER_EXEC_FAILURE;
    return HRESULT_FROM_WIN32(err);
}

// A server that ended before it served: the caller's error information gets its last words,
// which say why when it said so.
void ReportServerEnd(const LaunchedServer& server)
{
    const std::string last = server.trace.empty() ? std::string() : LastTraceLine(server.trace);
    if (last.empty()) return;
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) return;
    const std::u16string text = text::ToUtf16("The server ended before it served: " + last);
    create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

// Starts the server (the caller holds the spawn lock) and connects once it serves.
HRESULT StartAndConnect(REFCLSID clsid, const std::string& appId, std::shared_ptr<rpc::Connection>& out)
{
    LaunchedServer server;
    HRESULT hr = LaunchServer(clsid, appId, server);
    if (FAILED(hr)) return hr;
    int64_t deadline = NowMs() + kServerStartMs;
    for (;;) {
        out = rpc::Connect(appId, ComConnectionHandlers(), kHelloMs);
        if (out) break;
        bool absent = false;
        hr = ConnectResult(GetLastError(), absent);
        if (!absent) break;
        if (!ServerStillStarting(server)) {
            debug::Printf("kavro: the server of %s ended before it served\n", appId.c_str());
            ReportServerEnd(server);
            return CO_E_SERVER_EXEC_FAILURE;
        }
        if (NowMs() >= deadline) {
            debug::Printf("kavro: the server of %s did not serve within %u ms\n", appId.c_str(), kServerStartMs);
            hr = CO_E_SERVER_EXEC_FAILURE;
            break;
        }
        Sleep(kPollMs);
    }
    // Once serving (or past hope), the program lives on its own; it is reaped when it ends.
    ReleaseLaunchedServer(server);
    return out ? S_OK : hr;
}

// A server that answered CO_E_SERVER_STOPPING: the kernel's pid and the start time it gave.
struct StoppingServer {
    pid_t pid = 0;
    uint64_t startTime = 0;

    bool Is(const rpc::Connection& c) const { return pid != 0 && c.PeerPid() == pid && c.PeerStartTime() == startTime; }
};

// The connection to the server of the AppID, starting one when nobody serves it. While the
// stopping server still serves the endpoint: CO_E_SERVER_STOPPING.
HRESULT ServerConnection(REFCLSID clsid, const std::string& appId, const StoppingServer& stopping,
                         std::shared_ptr<rpc::Connection>& out)
{
    {
        Servers& s = TheServers();
        std::lock_guard lock(s.mutex);
        auto it = s.byAppId.find(appId);
        if (it != s.byAppId.end() && it->second->IsOpen() && !stopping.Is(*it->second)) {
            out = it->second;
            return S_OK;
        }
    }
    out = rpc::Connect(appId, ComConnectionHandlers(), kHelloMs);
    if (!out) {
        bool absent = false;
        HRESULT hr = ConnectResult(GetLastError(), absent);
        if (!absent) return hr;
        // One client starts the server; the others find it serving once they get the lock.
        std::unique_ptr<rpc::SpawnLock> lock = rpc::SpawnLock::Take(appId, 2 * kServerStartMs);
        if (!lock) return CO_E_SERVER_EXEC_FAILURE;
        out = rpc::Connect(appId, ComConnectionHandlers(), kHelloMs);
        if (!out) {
            hr = ConnectResult(GetLastError(), absent);
            if (!absent) return hr;
            hr = StartAndConnect(clsid, appId, out);
            if (FAILED(hr)) return hr;
        }
    }
    if (stopping.Is(*out)) {
        out->Close();
        out.reset();
        return CO_E_SERVER_STOPPING;
    }
    Servers& s = TheServers();
    std::lock_guard lock(s.mutex);
    auto [it, inserted] = s.byAppId.emplace(appId, out);
    // Another thread connected meanwhile: both connections work, the map keeps one.
    if (!inserted && (!it->second->IsOpen() || stopping.Is(*it->second))) it->second = out;
    return S_OK;
}

}  // namespace

HRESULT ActivateLocalServer(REFCLSID clsid, REFIID iid, void** ppv)
{
    *ppv = nullptr;
    std::string appId = AppIdOf(clsid);
    HRESULT hr = CO_E_SERVER_STOPPING;
    StoppingServer stopping;
    int64_t successorDeadline = 0;
    for (int attempt = 0; attempt < kTries;) {
        std::shared_ptr<rpc::Connection> c;
        hr = ServerConnection(clsid, appId, stopping, c);
        if (hr == CO_E_SERVER_STOPPING) {
            // Until it revokes its classes (and with that its endpoint and run lock), a
            // successor could not serve: wait for that, bounded.
            if (NowMs() >= successorDeadline) return hr;
            Sleep(kPollMs);
            continue;
        }
        if (FAILED(hr)) return hr;
        ++attempt;
        FrameWriter w;
        w.Guid(clsid);
        w.Guid(iid);
        std::shared_ptr<rpc::PendingReply> pending = c->Request(rpc::FrameType::Activate, w.Bytes());
        if (pending) {
            hr = ServingModalWait<19>([&] { return pending->Done(); }, nullptr);
            if (FAILED(hr)) return hr;
        }
        rpc::Frame reply;
        if (!pending || !pending->Wait(0, reply)) {
            // The server died under us: the next try starts another one.
            Forget(appId, c);
            hr = kServerUnavailable;
            continue;
        }
        FrameReader r(reply.payload);
        uint32_t raw = 0;
        if (!r.U32(raw)) return RPC_E_INVALID_DATAPACKET;
        hr = HRESULT(raw);
        if (hr == CO_E_SERVER_STOPPING) {
            Forget(appId, c);
            stopping = StoppingServer{c->PeerPid(), c->PeerStartTime()};
            successorDeadline = NowMs() + kServerStartMs;
            continue;
        }
        if (FAILED(hr)) return hr;
        HRESULT read = ChannelOf(c)->ReadObjRef(r, iid, ppv);
        if (SUCCEEDED(read) && !r.AtEnd()) read = RPC_E_INVALID_DATAPACKET;
        if (FAILED(read)) {
            if (*ppv) static_cast<IUnknown*>(*ppv)->Release();
            *ppv = nullptr;
            return read;
        }
        return hr;
    }
    return hr;
}

}  // namespace kp::com
