// The load at connect on the simulator with no reply delay: a first connect (copies from the
// masters, the fifty custom-slot queries) and a reconnect. A client's first call waits for them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/sandbox.h"
#include "server/transport/qx_dummy_binding.h"
#include "tests/server/mirror/mirror_fixture.h"

namespace {

class Rig : public MirrorTest {
public:
    void TestBody() override {}
    using MirrorTest::Connect;
    using MirrorTest::Reconnect;
    using MirrorTest::SetUp;
    using MirrorTest::TearDown;
    using MirrorTest::UserDir;
    void Drop()
    {
        DeviceTest::TearDown();
    }
};

Rig* g_rig = nullptr;

void BM_FirstConnect(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_rig->Drop();
        std::filesystem::remove_all(Rig::UserDir());
        state.ResumeTiming();
        g_rig->Connect();
    }
}
BENCHMARK(BM_FirstConnect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reconnect(benchmark::State& state)
{
    g_rig->Connect();
    for (auto _ : state) g_rig->Reconnect();
}
BENCHMARK(BM_Reconnect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    kp::testing::Sandbox::Enter();
    Rig rig;
    rig.SetUp();
    // No simulator delay: every command answers at once, the reply poll does not sleep.
    const std::string ini = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
    std::vector<std::string> lines;
    {
        std::ifstream in(ini);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    std::ofstream out(ini, std::ios::trunc);
    for (std::string& l : lines) {
        if (l.rfind("0x", 0) == 0 && l.find('=') == 6) l = l.substr(0, 7) + "0,0" + l.substr(l.find(',', l.find(',') + 1));
        out << l << '\n';
    }
    out.close();
    qxs::SetQxDummyTimings({0, 1000000, 0});
    g_rig = &rig;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    rig.Drop();
    kp::testing::Sandbox::Leave();
    return 0;
}
