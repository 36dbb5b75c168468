// Workers with nothing to do sleep on their wake events instead of polling; a packet wakes
// them, and they resume on the beat their old pacing had, so the timing stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/event.h"
#include "platform/kernel/wait.h"
#include "platform/module/library_loader.h"
#include "platform/testing/sandbox.h"
#include "simulator/accessories/accessory_rows.h"
#include "simulator/engine/command_process.h"
#include "simulator/engine/worker_threads.h"
#include "simulator/lasers/laser_units.h"
#include "simulator/recipes/recipe_runner.h"
#include "tests/simulator/engine/engine_fixture.h"

namespace {

// A fake clock that can block: each wait for work runs the script, which plays the world
// meanwhile (time passing, packets arriving) and says how the wait ended.
class SleepingSeams final : public EngineSeams {
public:
    uint64_t MonotonicMs() override { return now; }
    int64_t WallMs() override { return 1700000000000 + static_cast<int64_t>(now); }
    int Random() override { return 16383; }
    bool Pause(DWORD ms) override {
        pauses.push_back(ms);
        now += ms;
        return pausesLeft-- > 0;
    }
    // Runs the script once; a wait without one ends the loop.
    WorkWait WaitForWork(HANDLE work) override {
        waits.push_back(now);
        const std::function<WorkWait(HANDLE)> script = std::move(onWait);
        onWait = nullptr;
        return script ? script(work) : WorkWait::kStopping;
    }
    uint64_t now = 1000;
    int pausesLeft = 1000;
    std::vector<DWORD> pauses;
    std::vector<uint64_t> waits;  // the clock at each wait
    std::function<WorkWait(HANDLE)> onWait;
};

class IdleWorkers : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        const std::string bin = kp::testing::Sandbox::InstallBinDir();
        fs::create_directories(bin);
        fs::copy_file(QX_STUB_LIBRARY, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
        for (const auto& entry : fs::directory_iterator(QX_DEFAULTS_DIR)) {
            fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing);
        }
        ASSERT_NE(LoadLibraryA((bin + "/libQxDummy.so").c_str()), nullptr);
        engine = std::make_unique<CCommandProcess>(*data, seams, windows);
        AttachLaserUnits(*engine);
        engine->LoadSettings();
        AddAccessoryRows(*engine);
        for (CommandInfoRow& row : data->CommandInfo) {
            row.ErrorProbability = 0;
        }
    }

    // The script of a wait: the world acts, then the wait ends as the wake event says, so a
    // packet that fails to wake the worker ends the loop instead.
    std::function<WorkWait(HANDLE)> Then(std::function<void()> act) {
        return [act](HANDLE work) {
            act();
            return WaitForSingleObject(work, 0) == WAIT_OBJECT_0 ? WorkWait::kSignalled : WorkWait::kStopping;
        };
    }
    void Send(const Packet& p) { engine->RouteSend(p.data()); }

    SleepingSeams seams;
    RecordingWindows windows;
    std::unique_ptr<CDummyData> data = std::make_unique<CDummyData>();
    std::unique_ptr<CCommandProcess> engine;
};

TEST_F(IdleWorkers, MotionTimerSleepsUntilAMoveAndKeepsItsBeat) {
    data->Moving.IntervalTime = 50;
    CommandInfoRow* row = nullptr;
    for (CommandInfoRow& r : data->CommandInfo) {
        if (r.Command == 0x21 && r.Unit == 0xA2) row = &r;
    }
    ASSERT_NE(row, nullptr);
    row->MinResponseTime = row->MaxResponseTime = 800;
    data->Installed.Condenser = 1;
    data->Condenser.PositionStatus = 1;
    data->Condenser.FixTime = 0;
    // Asleep from its start at 1000; the move comes at 1130 and is due at 1930.
    seams.onWait = Then([this] {
        seams.now += 130;
        Send(MoveRequest(0x21, 0xA2, 2));  // one position: 800 ms
    });
    MotionTimerLoop(*engine);
    ASSERT_EQ(seams.waits.size(), 2u) << "asleep, woken by the move, asleep again after it";
    EXPECT_EQ(seams.waits[0], 1000u);
    ASSERT_FALSE(seams.pauses.empty());
    EXPECT_EQ(seams.pauses[0], 20u) << "the first cycle at 1150, on the 50 ms beat from 1000";
    for (size_t i = 1; i < seams.pauses.size(); ++i) {
        EXPECT_EQ(seams.pauses[i], 50u);
    }
    EXPECT_EQ(seams.waits[1], 1950u) << "the end seen at the first cycle at or after 1930";
    EXPECT_EQ(data->Condenser.ActionStatus, 0);
    ASSERT_FALSE(windows.keys.empty());
    EXPECT_EQ(windows.keys.back(), 0x21A2);
}

TEST_F(IdleWorkers, RecipeRunnerSleepsUntilAStartAndTakesItOnItsOldBeat) {
    const Packet program = Request(0x04, 0xEA, {1, 1, 0x2AC3, 0, 0, 0, 0});
    Send(program);
    Send(Request(0x04, 0xEB, {1, 1}));
    // Asleep after handing nothing back at 1000; the start comes at 1070.
    seams.onWait = Then([this] {
        seams.now += 70;
        Send(Request(0x26, 0xEA, {1}));
    });
    ASSERT_TRUE(RecipeRunnerCycle(*engine));
    EXPECT_EQ(seams.waits, (std::vector<uint64_t>{1000}));
    EXPECT_EQ(seams.pauses, (std::vector<DWORD>{30})) << "the run starts at 1100, as the 50 ms beat had it";
    std::lock_guard<std::mutex> hold(engine->Lock());
    EXPECT_EQ(engine->Recipes().run.recipe, 0) << "the one pass ran and ended";
    EXPECT_EQ(engine->Recipes().run.running, 0);
}

TEST_F(IdleWorkers, EventGeneratorSleepsWhileThePageIsUnchanged) {
    data->Events.DefaultTime = 32;
    engine->BuildStatusPage();
    seams.pausesLeft = 2;
    EventGeneratorLoop(*engine);  // queues the first page, then finds nothing new
    EXPECT_EQ(seams.waits, (std::vector<uint64_t>{1032 + 10})) << "after the page went out, signalled twice";
    // A change the page builder makes wakes it; the page goes out on the 32 ms beat.
    seams.waits.clear();
    seams.pauses.clear();
    seams.pausesLeft = 2;
    seams.onWait = Then([this] {
        seams.now += 50;
        data->Observation.ObservationMode = data->Observation.ObservationMode == 200 ? 201 : 200;
        engine->BuildStatusPage();
    });
    EventGeneratorLoop(*engine);
    ASSERT_GE(seams.pauses.size(), 2u);
    EXPECT_EQ(seams.pauses[0], 14u) << "woken at 1092: on the beat at 1106";
    EXPECT_EQ(seams.pauses[1], 10u) << "the second signal";
    Packet page{};
    ASSERT_EQ(engine->ReadEventBlock(page.data()), 0);
    ASSERT_EQ(engine->ReadEventBlock(page.data()), 0);
    EXPECT_EQ(page[4], data->Observation.ObservationMode);
}

TEST_F(IdleWorkers, DscTransferSleepsUntilATriggerSequenceEnds) {
    data->Installed.Shutter1 = 1;
    data->Shutter1.Maker = 1;
    data->Shutter1.PositionStatus = 2;
    Send(Request(0x04, 0xEA, {1, 1, 0x2ACA, 1, 0, 0, 0}));  // sequence 1
    const uint16_t parameters[][2] = {{1, 1}, {2, 64}, {41, 16}};  // number, value
    for (const auto& p : parameters) {
        Send(Request(0x04, 0xEC, {p[0], p[1]}));
    }
    Send(Request(0x26, 0xEA, {1}));
    // While the transfer thread sleeps, the runner plays the sequence: shutter 1 moves, and
    // 300 ms after the next cycle the end sets the "DSCTransfer" event and the thread's wake.
    seams.onWait = [this](HANDLE work) {
        EXPECT_EQ(WaitForSingleObject(work, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(RecipeRunnerCycle(*engine));
        EXPECT_EQ(data->Shutter1.PositionStatus, 1);
        seams.pauses.clear();
        return WaitForSingleObject(work, 0) == WAIT_OBJECT_0 ? WorkWait::kSignalled : WorkWait::kStopping;
    };
    ASSERT_TRUE(DscTransferCycle(*engine));
    EXPECT_EQ(seams.waits, (std::vector<uint64_t>{1000})) << "one wait, no 20 ms re-checks";
    EXPECT_EQ(seams.pauses, (std::vector<DWORD>{3000, 1000}));
}

}  // namespace
