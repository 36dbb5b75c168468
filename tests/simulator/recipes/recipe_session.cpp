/*
 * Puts a simulator engine on a fake clock and talks to it in packets, on the test's own thread.
 * SetUp prepares the install folder and builds the engine. The programming helpers pass a request
 * through Call, which sends it, drains the queue and hands back the last reply for ErrorIndex to
 * judge. Notifications met on the way pile up in `notes` for NoteCodes.
 */
#include "tests/simulator/recipes/recipe_session.h"

#include <filesystem>

#include "platform/module/library_loader.h"
#include "platform/testing/sandbox.h"
#include "simulator/accessories/accessory_rows.h"
#include "simulator/lasers/laser_units.h"

void RecipeSession::SetUp() {
    namespace fs = std::filesystem;
    const std::string bin = kp::testing::Sandbox::InstallBinDir();
    fs::create_directories(bin);
    fs::copy_file(QX_STUB_LIBRARY, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(QX_DEFAULTS_DIR)) {
        fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
    }
    // The settings find the install folder through this loaded library, so it must be loaded, and
    // the defaults copied beside it, before LoadSettings runs.
    ASSERT_NE(LoadLibraryA((bin + "/libQxDummy.so").c_str()), nullptr);
    engine = std::make_unique<CCommandProcess>(*data, seams, windows);
    AttachLaserUnits(*engine);
    engine->LoadSettings();
    AddAccessoryRows(*engine);
    // Every error index answers a code of its own.
    for (int i = 0; i < kErrorCodeRows; ++i) {
        // Has to follow LoadSettings, as the shipped settings give several rows the same code.
        // ErrorIndex takes the same 0x0100 off again.
        data->ErrorCodes[i].Code = static_cast<uint16_t>(0x0100 + i);
    }
    for (CommandInfoRow& row : data->CommandInfo) {
        row.ErrorProbability = 0;
    }
}

std::vector<Packet> RecipeSession::Drain() {
    const uint64_t now = seams.now;
    // Jumps 2^32 ms ahead, about 49 days, so that replies with a later due time can be read now;
    // the clock is put back before returning.
    seams.now = now + (uint64_t{1} << 32);
    std::vector<Packet> replies;
    for (int i = 0; i < 300; ++i) {
        Packet p{};
        p[0] = 1;
        // Stops on a failed read or on the packet that stands for an empty queue.
        if (engine->ReadDueReply(p.data()) != 0 || (Word(p, 8) == 0 && p[10] == 0 && p[11] == 1)) {
            break;
        }
        EXPECT_EQ(Word(p, 62), CheckWord(p));
        (p[10] == 0x66 ? notes : replies).push_back(p);
    }
    seams.now = now;
    return replies;
}

Packet RecipeSession::Call(const Packet& request) {
    Send(request);
    std::vector<Packet> replies = Drain();
    return replies.empty() ? Packet{} : replies.back();
}

int RecipeSession::ErrorIndex(const Packet& reply) {
    // An error reply has both top bits of byte 10 set. Code 0x0103 then gives index 3.
    if ((reply[10] >> 6) != 3) {
        return -1;
    }
    return Word(reply, 14) - 0x0100;
}

void RecipeSession::RunCycles(int cycles) {
    for (int i = 0; i < cycles; ++i) {
        ASSERT_TRUE(RecipeRunnerCycle(*engine));
    }
}

std::vector<uint16_t> RecipeSession::NoteCodes() {
    // Gathers what is still queued and drops the ordinary replies. `notes` is not cleared, so the
    // codes cover the whole test so far.
    Drain();
    std::vector<uint16_t> codes;
    for (const Packet& p : notes) codes.push_back(Word(p, 14));
    return codes;
}

void RecipeSession::Step(int recipe, int step, uint16_t key, int32_t value, uint16_t argument2) {
    // The value travels as two words, high one first: -500 is 0xFFFFFE0C and goes out as 0xFFFF,
    // 0xFE0C.
    const auto v = static_cast<uint32_t>(value);
    const Packet reply = Call(Request(0x04, 0xEA,
                                      {static_cast<uint16_t>(recipe), static_cast<uint16_t>(step), key,
                                       static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v), argument2, 0}));
    ASSERT_EQ(ErrorIndex(reply), -1) << std::hex << key;
}

void RecipeSession::Repeats(int recipe, int count) {
    ASSERT_EQ(ErrorIndex(Call(Request(0x04, 0xEB, {static_cast<uint16_t>(recipe), static_cast<uint16_t>(count)}))), -1);
}

void RecipeSession::Parameter(int number, uint16_t value) {
    ASSERT_EQ(ErrorIndex(Call(Request(0x04, 0xEC, {static_cast<uint16_t>(number), value}))), -1);
}

void RecipeSession::Point(int axis, int point, int32_t position, uint16_t speed, uint16_t precision) {
    const auto v = static_cast<uint32_t>(position);
    ASSERT_EQ(ErrorIndex(Call(Request(0x04, 0xED,
                                      {static_cast<uint16_t>(axis), static_cast<uint16_t>(point),
                                       static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v), speed, precision}))),
              -1);
}
