// An empty call to the probe server against a raw Unix-socket round trip between the same two
// processes. Prints both and their ratio; the call should cost at most 1.5 times the raw round
// trip.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "idl/remote_probe.h"
#include "platform/base/bstr.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/probe_ids.h"

namespace {

IRemoteProbe* g_probe = nullptr;
int g_echo = -1;

void SetText(const std::string& key, const char* name, const std::string& value)
{
    HKEY h = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        LONG(ERROR_SUCCESS))
        std::abort();
    RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(h);
}

// A sandbox of its own (folders for the runtime, registry, data and install tree, removed at
// the end), so the benchmark touches nothing of the user's.
void Setup()
{
    kp::testing::Sandbox::Enter();
    const std::string root = kp::testing::Sandbox::Root();
    std::string key = "CLSID\\" + kp::guid::ToString(CLSID_RemoteProbe);
    SetText(key, "AppID", kp::guid::ToString(APPID_RemoteProbe));
    SetText(key + "\\LocalServer32", nullptr, KP_PROBE_SERVER);

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(CoCreateInstance(CLSID_RemoteProbe, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteProbe,
                                reinterpret_cast<void**>(&g_probe))))
        std::abort();

    // The server connects back to our socket and echoes.
    std::string path = root + "/echo.sock";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0) std::abort();
    BSTR text = SysAllocString(std::u16string(path.begin(), path.end()).c_str());
    if (FAILED(g_probe->EchoOn(text))) std::abort();
    SysFreeString(text);
    g_echo = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (g_echo < 0) std::abort();
    close(listener);
}

void BM_EmptyCrossProcessCall(benchmark::State& state)
{
    for (auto _ : state)
        if (FAILED(g_probe->Empty())) state.SkipWithError("call failed");
}
BENCHMARK(BM_EmptyCrossProcessCall);

// The same size as an empty call's request frame.
void BM_RawSocketPingPong(benchmark::State& state)
{
    char buffer[64] = {};
    for (auto _ : state) {
        if (send(g_echo, buffer, sizeof buffer, MSG_NOSIGNAL) != ssize_t(sizeof buffer)) state.SkipWithError("send");
        size_t got = 0;
        while (got < sizeof buffer) {
            ssize_t n = recv(g_echo, buffer + got, sizeof buffer - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                state.SkipWithError("recv");
                break;
            }
            got += size_t(n);
        }
    }
}
BENCHMARK(BM_RawSocketPingPong);

// The console output, and the two times' ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) perCall_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto call = perCall_.find("BM_EmptyCrossProcessCall"), raw = perCall_.find("BM_RawSocketPingPong");
        if (call != perCall_.end() && raw != perCall_.end() && raw->second > 0)
            std::printf("empty call / raw round trip: %.2f\n", call->second / raw->second);
    }

private:
    std::map<std::string, double> perCall_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Setup();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_probe->Release();
    close(g_echo);
    CoUninitialize();
    kp::testing::Sandbox::Leave();
    return 0;
}
