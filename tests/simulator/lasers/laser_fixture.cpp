/*
 * Builds the requests and payloads that the laser tests send, and starts an engine with the laser
 * units attached before each test. A test hands a packet to Exchange, which sends it and then
 * polls while moving the fake clock on. Receiving works in place: the selector goes into byte 0
 * and the engine answers in the same buffer. A return of 0 does not by itself mean a reply,
 * because bytes 10 and 11 holding 0 and 1 mark that nothing was due.
 */
#include "tests/simulator/lasers/laser_fixture.h"

#include <cstring>
#include <filesystem>

#include "platform/module/library_loader.h"
#include "platform/testing/sandbox.h"
#include "simulator/accessories/accessory_rows.h"
#include "simulator/lasers/laser_units.h"

Packet LaserRequest(uint8_t command, uint8_t device, std::vector<uint8_t> payload) {
    Packet p{};
    p[0] = 0x01;
    // Words 2 and 4 hold 0x7000 and 0x3031; a reply carries them the other way round.
    p[2] = 0x70;
    p[4] = 0x30;
    p[5] = 0x31;
    p[7] = 9;  // sequence
    p[9] = static_cast<uint8_t>(payload.size());
    p[10] = command;
    p[11] = device;
    if (!payload.empty()) {
        // The payload starts at byte 14 and must fit in what is left of the packet.
        std::memcpy(p.data() + 14, payload.data(), payload.size());
    }
    return p;
}

std::vector<uint8_t> Position(int32_t v, uint16_t word1, uint16_t word2) {
    // High byte first. Position(300, 2000) gives 00 00 01 2C 07 D0 00 00. The unsigned copy keeps
    // the bit pattern of a negative value, so -700 goes out as FF FF FD 44.
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
            static_cast<uint8_t>(u),       static_cast<uint8_t>(word1 >> 8), static_cast<uint8_t>(word1),
            static_cast<uint8_t>(word2 >> 8), static_cast<uint8_t>(word2)};
}

std::vector<uint8_t> Words(std::vector<uint16_t> words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        bytes.push_back(static_cast<uint8_t>(w));
    }
    return bytes;
}

Packet TextLine(const std::string& text) {
    Packet p{};
    // The text must leave room for the CR.
    std::memcpy(p.data(), text.data(), text.size());
    p[text.size()] = '\r';
    return p;
}

// Stops at the first zero byte, so the packet's zero filling ends the text.
std::string ReplyText(const Packet& reply) { return std::string(reinterpret_cast<const char*>(reply.data())); }

void LaserEngineTest::SetUp() {
    namespace fs = std::filesystem;
    // A library of the simulator's name tells the settings where the install folder is.
    const std::string bin = kp::testing::Sandbox::InstallBinDir();
    fs::create_directories(bin);
    fs::copy_file(QX_STUB_LIBRARY, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(QX_DEFAULTS_DIR)) {
        fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
    }
    ASSERT_NE(LoadLibraryA((bin + "/libQxDummy.so").c_str()), nullptr);
    // Set before any request runs, since the window fake reads the timers through this pointer.
    windows.data = data.get();
    engine = std::make_unique<CCommandProcess>(*data, seams, windows);
    AttachLaserUnits(*engine);
    engine->LoadSettings();
    AddAccessoryRows(*engine);
}

bool LaserEngineTest::ReceiveLaser(Packet& reply) {
    reply = Packet{};
    reply[0] = 2;
    return engine->ReadDueReply(reply.data()) == 0 && !(reply[10] == 0 && reply[11] == 1);
}

std::string LaserEngineTest::ReceiveText() {
    Packet reply{};
    reply[0] = 1;
    if (engine->ReadDueReply(reply.data()) != 0 || (reply[10] == 0 && reply[11] == 1)) {
        return "";
    }
    return ReplyText(reply);
}

Packet LaserEngineTest::Exchange(const Packet& request) {
    Send(request);
    Packet reply{};
    // Polls before moving the clock, so a reply due at once leaves the time as it was. It gives up
    // after 1000 steps of 10, which is 10000 ms of fake time.
    for (int i = 0; i < 1000; ++i) {
        if (ReceiveLaser(reply)) {
            return reply;
        }
        seams.now += 10;
    }
    ADD_FAILURE() << "no reply";
    return reply;
}

void LaserEngineTest::DistinctLaserErrorCodes() {
    for (int i = 0; i < kErrorCodeRows; ++i) {
        Q().ErrorCodes[i].Code = static_cast<uint16_t>(0x100 + i);
    }
}
