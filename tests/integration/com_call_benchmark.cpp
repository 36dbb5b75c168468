// An empty call to the probe server against a raw Unix-socket round trip between the same two
// processes. Prints both; the call should cost at most about twice the raw round trip.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "idl/remote_probe.h"
#include "platform/base/bstr.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/registry/registry.h"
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

// Private folders for the run, so the benchmark touches nothing of the user's.
void Setup()
{
    char root[] = "/tmp/bench_com_call.XXXXXX";
    if (!mkdtemp(root)) std::abort();
    const char* names[][2] = {{"KAVRO_RUNTIME_DIR", "rt"},
                              {"KAVRO_REGISTRY_DIR", "reg"},
                              {"KAVRO_APPDATA_DIR", "appdata"},
                              {"KAVRO_PROGRAM_FILES", "programs"}};
    for (auto& n : names) {
        std::string dir = std::string(root) + "/" + n[1];
        mkdir(dir.c_str(), 0700);
        setenv(n[0], dir.c_str(), 1);
    }
    std::string key = "CLSID\\" + kp::guid::ToString(CLSID_RemoteProbe);
    SetText(key, "AppID", kp::guid::ToString(APPID_RemoteProbe));
    SetText(key + "\\LocalServer32", nullptr, KP_PROBE_SERVER);

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(CoCreateInstance(CLSID_RemoteProbe, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteProbe,
                                reinterpret_cast<void**>(&g_probe))))
        std::abort();

    // The server connects back to our socket and echoes.
    std::string path = std::string(root) + "/echo.sock";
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

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Setup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_probe->Release();
    return 0;
}
