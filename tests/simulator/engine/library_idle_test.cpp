// The loaded library with its real threads: the workers without work stay asleep, and a move
// sent through the exports still wakes the motion timer, which ends it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/base/clock.h"
#include "tests/simulator/engine/library_fixture.h"

namespace {

// Voluntary context switches (wake-ups) of the process's threads, by thread name.
std::map<std::string, uint64_t> WakeupsByThread() {
    std::map<std::string, uint64_t> counts;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                counts[name] += std::strtoull(line.c_str() + 24, nullptr, 10);
            }
        }
    }
    return counts;
}

TEST_F(QxDummyLibrary, IdleWorkersStayAsleepAndAMoveStillEnds) {
    Load();
    Sleep(1000);  // the first page and the first Lyra bytes go out
    const std::map<std::string, uint64_t> before = WakeupsByThread();
    Sleep(1000);
    const std::map<std::string, uint64_t> after = WakeupsByThread();
    auto woke = [&](const char* name) {
        EXPECT_EQ(before.count(name), 1u) << name;
        EXPECT_EQ(after.count(name), 1u) << name;
        return after.count(name) == 1 && before.count(name) == 1 ? after.at(name) - before.at(name) : 0;
    };
    // They used to wake 20, 20, 50 and twice 31 times a second; a page that changes after all
    // costs its generator three (the wake, the beat, the second signal).
    for (const char* name : {"qx-motion", "qx-recipe", "qx-dsc", "qx-events", "qx-laser-events"}) {
        EXPECT_LE(woke(name), 3u) << name;
    }
    EXPECT_GE(woke("qx-page"), 5u) << "the page builder keeps its 100 ms pace";

    // A short Z move at index 1: 10000 x 25 / 10000 + 50 = 75 ms.
    Packet move = Request(0x21, 0xAB, {0, 10000, 1, 0});
    ASSERT_EQ(Send(move), 0);
    Packet reply;
    ASSERT_TRUE(ReceiveWithin(reply, 5000));
    EXPECT_EQ(reply[10] >> 6, 1) << "a normal reply";
    const ULONGLONG end = GetTickCount64() + 5000;
    Packet page;
    do {
        Sleep(20);
        page = Packet{};
        ASSERT_EQ(GetEventData(page), 0);
    } while ((Long32(page, 40) != 10000 || (page[18] & 0x80) != 0) && GetTickCount64() < end);
    EXPECT_EQ(Long32(page, 40), 10000);
    EXPECT_EQ(page[18] & 0x80, 0) << "no longer moving";
}

}  // namespace
