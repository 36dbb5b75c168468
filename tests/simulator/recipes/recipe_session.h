// The engine on a fake clock whose pauses can run a script (a stop in the middle of a wait),
// with the recipe runner driven cycle by cycle on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "simulator/engine/command_process.h"
#include "simulator/recipes/recipe_runner.h"
#include "tests/simulator/engine/engine_fixture.h"

class ScriptedSeams final : public EngineSeams {
public:
    uint64_t MonotonicMs() override { return now; }
    int64_t WallMs() override { return 1700000000000 + static_cast<int64_t>(now); }
    int Random() override { return 16383; }
    // Never ends the engine unless told to; runs the hook after the clock moved.
    bool Pause(DWORD ms) override {
        now += ms;
        ++count;
        if (onPause) onPause(count);
        return !stopping && count < 1000000;  // bounded: a stuck loop ends the test
    }
    uint64_t now = 1000;
    int count = 0;
    bool stopping = false;
    std::function<void(int)> onPause;
};

class RecipeSession : public ::testing::Test {
protected:
    void SetUp() override;

    // Sends a request; returns its reply (the empty-queue packet when none), keeping recipe
    // notifications that were due aside in `notes`.
    Packet Call(const Packet& request);
    void Send(const Packet& request) { engine->RouteSend(request.data()); }
    // Every queued packet; notifications go to `notes`.
    std::vector<Packet> Drain();
    // -1 for a normal reply, else the error index its code names.
    static int ErrorIndex(const Packet& reply);
    // Runs the runner until it is idle with no start requested, at most `cycles` times.
    void RunCycles(int cycles);
    std::vector<uint16_t> NoteCodes();

    // Programs a step / a point through the commands.
    void Step(int recipe, int step, uint16_t key, int32_t value = 0, uint16_t argument2 = 0);
    void Repeats(int recipe, int count);
    void Parameter(int number, uint16_t value);
    void Point(int axis, int point, int32_t position, uint16_t speed = 1, uint16_t precision = 0);

    ScriptedSeams seams;
    RecordingWindows windows;
    std::unique_ptr<CDummyData> data = std::make_unique<CDummyData>();
    std::unique_ptr<CCommandProcess> engine;
    std::vector<Packet> notes;
};
