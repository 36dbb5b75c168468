// The built QxDummy library planted in the sandbox's install folder with the shipped settings,
// loaded by its file name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/simulator/engine/packet_helpers.h"

class QxDummyLibrary : public ::testing::Test {
protected:
    void SetUp() override;

    // Changes a shipped setting before Load.
    static void SetSetting(const char* file, const char* section, const char* key, const char* value);
    static std::string UserIni(const char* file);
    // Loads the planted library by its name, as the server does, and binds the exports.
    void Load();

    int Send(Packet& p) { return send_(p.data()); }
    int Receive(Packet& p) { return receive_(p.data()); }
    int GetEventData(Packet& p) { return event_(p.data()); }
    // The next reply, polling until `timeoutMs`; false when none came.
    bool ReceiveWithin(Packet& reply, int timeoutMs);

    using Export = int (*)(uint8_t*);
    Export send_ = nullptr;
    Export receive_ = nullptr;
    Export event_ = nullptr;
};

// Plants the library and the default settings (also for child processes).
void PlantLibrary();
