// The engine itself with a fake clock, a fixed random number and pauses that advance the clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "simulator/engine/command_process.h"
#include "tests/simulator/engine/packet_helpers.h"

class FakeSeams final : public EngineSeams {
public:
    uint64_t MonotonicMs() override { return now; }
    int64_t WallMs() override { return 1700000000000 + static_cast<int64_t>(now); }
    int Random() override { return random; }
    // Advances the clock; false once `pausesLeft` is used up, which ends a thread loop.
    bool Pause(DWORD ms) override {
        pauses.push_back(ms);
        now += ms;
        return pausesLeft-- > 0;
    }
    uint64_t now = 1000;
    int random = 16383;
    int pausesLeft = 0;
    std::vector<DWORD> pauses;
};

class RecordingWindows final : public WindowSeam {
public:
    bool Exists(Window) const override { return true; }
    void RefreshPages(uint16_t key) override { keys.push_back(key); }
    std::vector<uint16_t> keys;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;

    void Send(Packet p) { engine->RouteSend(p.data()); }
    // 0 with the reply, 1 when nothing is due; the empty-queue packet counts as 0 too.
    int Receive(Packet& reply) {
        reply = Packet{};
        reply[0] = 1;
        return engine->ReadDueReply(reply.data());
    }
    CommandInfoRow& Row(uint8_t command, uint8_t unit);

    FakeSeams seams;
    RecordingWindows windows;
    std::unique_ptr<CDummyData> data = std::make_unique<CDummyData>();
    std::unique_ptr<CCommandProcess> engine;
};
