// The simulator's packet intake as the server (or any program loading the library) feeds it:
// the input is a run of 64-byte packets, each followed by a step of the fake clock, the
// workers' cycles and the reading of every due reply and status page. The settings are loaded
// once (that takes long); each input starts from that data again and from an empty reply queue.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/module/library_loader.h"
#include "simulator/accessories/accessory_rows.h"
#include "simulator/engine/command_process.h"
#include "simulator/lasers/laser_units.h"
#include "tests/fuzz/support/fuzz_sandbox.h"

namespace {

class FakeSeams final : public EngineSeams {
public:
    uint64_t MonotonicMs() override { return now; }
    int64_t WallMs() override { return 1700000000000 + static_cast<int64_t>(now); }
    int Random() override { return random; }
    bool Pause(DWORD ms) override
    {
        now += ms;
        return false;
    }
    uint64_t now = 1000;
    int random = 16383;
};

class NoWindows final : public WindowSeam {};

constexpr size_t kMaxPackets = 16;

FakeSeams* g_seams = nullptr;
CDummyData* g_data = nullptr;
const CDummyData* g_loaded = nullptr;
CCommandProcess* g_engine = nullptr;

void DrainReplies()
{
    for (int selector = 0; selector < 3; ++selector)
        for (int i = 0; i < 64; ++i) {
            std::array<uint8_t, 64> reply{};
            reply[0] = uint8_t(selector);
            if (g_engine->ReadDueReply(reply.data()) != 0) break;
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kp::fuzz::EnterSandbox(QX_STUB_LIBRARY, QX_DEFAULTS_DIR);
    // The settings find the install folder through a loaded library of the simulator's name.
    if (!LoadLibraryA((kp::fuzz::InstallBinDir() + "/libQxDummy.so").c_str())) std::abort();
    // One engine for the whole run, as in the library.
    static NoWindows windows;
    g_seams = new FakeSeams;
    g_data = new CDummyData{};
    g_engine = new CCommandProcess(*g_data, *g_seams, windows);
    AttachLaserUnits(*g_engine);
    g_engine->LoadSettings();
    AddAccessoryRows(*g_engine);
    g_loaded = new CDummyData(*g_data);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::lock_guard<std::mutex> hold(g_engine->Lock());
        *g_data = *g_loaded;
    }
    FakeSeams& seams = *g_seams;
    CCommandProcess& engine = *g_engine;
    for (size_t at = 0, n = 0; at < size && n < kMaxPackets; at += 64, ++n) {
        std::array<uint8_t, 64> packet{};
        std::memcpy(packet.data(), data + at, std::min<size_t>(64, size - at));
        engine.RouteSend(packet.data());
        // The last byte of the packet says how far the clock moves before the next one.
        seams.now += uint64_t(packet[63]) * 40;
        engine.MotionCycle();
        engine.BuildStatusPage();
        engine.UpdateLyraBytes();
        engine.GenerateEvent();
        DrainReplies();
        std::array<uint8_t, 64> page{};
        engine.ReadEventBlock(page.data());
    }
    // Whatever is still due (long moves) goes before the next input.
    seams.now += 3600 * 1000;
    engine.MotionCycle();
    DrainReplies();
    return 0;
}
