// The engine with a fake clock and a laser window fake that runs the AOTF timers the way the
// laser window does: a 0x26 refresh with a time sets that timer's running flag.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "simulator/engine/command_process.h"
#include "tests/simulator/engine/engine_fixture.h"

class LaserWindows final : public WindowSeam {
public:
    bool Exists(Window) const override { return true; }
    void RefreshPage(int key) override {
        keys.push_back(key);
        if (data != nullptr && key >= 0x26B0 && key <= 0x26B7 && data->QM5RLaser.Timer[key - 0x26B0].Time != 0) {
            data->QM5RLaser.Timer[key - 0x26B0].Running = 1;
        }
    }
    void RefreshLaserSetting(int what) override { settings.push_back(what); }
    CDummyData* data = nullptr;
    std::vector<int> keys;
    std::vector<int> settings;
};

// A QM5R request: destination 0x3031, no check word, payload bytes as given.
Packet LaserRequest(uint8_t command, uint8_t device, std::vector<uint8_t> payload = {});
// An int value and two zero words, as the 0x21, 0x22 and 0x26 commands take them.
std::vector<uint8_t> Position(int32_t v, uint16_t word1 = 0, uint16_t word2 = 0);
std::vector<uint8_t> Words(std::vector<uint16_t> words);
// A text line: the characters, then CR.
Packet TextLine(const std::string& text);
std::string ReplyText(const Packet& reply);

class LaserEngineTest : public ::testing::Test {
protected:
    void SetUp() override;

    void Send(const Packet& p) { engine->RouteSend(p.data()); }
    // The next QM5R reply (selector 2); false when none is due.
    bool ReceiveLaser(Packet& reply);
    // The next text reply (selector 1); "" when none is due.
    std::string ReceiveText();
    // Sends and returns the one reply, due or not (the clock is moved on when needed).
    Packet Exchange(const Packet& request);
    // Error codes 0x100 + index, so a refusal names its index.
    void DistinctLaserErrorCodes();
    QM5RLaserSettings& Q() { return data->QM5RLaser; }
    TextLaserSettings& T() { return data->TextLaser; }

    FakeSeams seams;
    LaserWindows windows;
    std::unique_ptr<CDummyData> data = std::make_unique<CDummyData>();
    std::unique_ptr<CCommandProcess> engine;
};
