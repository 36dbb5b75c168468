// The loaded library with its real threads: the workers without work stay asleep, and a move
// sent through the exports still wakes the motion timer, which ends it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/base/clock.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"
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

// How long the test waits for a state before it gives up: a watchdog, far past any busy
// machine's delay.
constexpr ULONGLONG kStateWatchdogMs = 30000;

TEST_F(QxDummyLibrary, IdleWorkersStayAsleepAndAMoveStillEnds) {
    Load();
    // The first page goes out; the workers' start may still cost them a few wake-ups.
    HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, "Ccldy_ON_VWKD_GLWKC");
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(WaitForSingleObject(event, DWORD(kStateWatchdogMs)), WAIT_OBJECT_0);
    CloseHandle(event);

    // The page builder's beats are the measure, not the clock: over ten of them (a second at
    // its 100 ms pace) the workers without work wake no more than a changed page costs its
    // generator (the wake, the beat, the second signal). They used to wake 20, 20, 50 and twice
    // 31 times a second. The first windows may still hold the start: the first quiet one counts.
    const char* const idle[] = {"qx-motion", "qx-recipe", "qx-dsc", "qx-events", "qx-laser-events"};
    const ULONGLONG giveUp = GetTickCount64() + kStateWatchdogMs;
    std::string woke;
    bool quiet = false;
    while (!quiet && GetTickCount64() < giveUp) {
        const std::map<std::string, uint64_t> before = WakeupsByThread();
        std::map<std::string, uint64_t> after = before;
        while (after["qx-page"] < before.at("qx-page") + 10 && GetTickCount64() < giveUp) {
            Sleep(20);
            after = WakeupsByThread();
        }
        ASSERT_GE(after["qx-page"], before.at("qx-page") + 10) << "the page builder stopped beating";
        quiet = true;
        woke.clear();
        for (const char* name : idle) {
            ASSERT_EQ(before.count(name), 1u) << name;
            ASSERT_EQ(after.count(name), 1u) << name;
            const uint64_t n = after.at(name) - before.at(name);
            quiet = quiet && n <= 3;
            woke += std::string(" ") + name + " " + std::to_string(n);
        }
    }
    EXPECT_TRUE(quiet) << "wake-ups over ten page beats:" << woke;

    // A short Z move at index 1: 10000 x 25 / 10000 + 50 = 75 ms.
    Packet move = Request(0x21, 0xAB, {0, 10000, 1, 0});
    ASSERT_EQ(Send(move), 0);
    Packet reply;
    ASSERT_TRUE(ReceiveWithin(reply, int(kStateWatchdogMs)));
    EXPECT_EQ(reply[10] >> 6, 1) << "a normal reply";
    const ULONGLONG end = GetTickCount64() + kStateWatchdogMs;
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
