// Change marks of the simulator's pages: a mark lives on one page only, and every read of a page
// takes it from the simulator, so whichever read takes it, the status path still publishes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/clock.h"
#include "server/device/setting_memory_cache.h"
#include "tests/server/device/interpreter_fixture.h"

namespace {

using qxs::CKavroQxDevice;

class StatusMarks : public InterpreterTest {};

int Byte(const std::string& statusUpdate, int byte)
{
    return std::stoi(statusUpdate.substr(25 + 2 * byte, 2), nullptr, 16);
}

TEST_F(StatusMarks, AMarkOnAPageThatAStatusFieldReadTookStillReachesTheClients)
{
    CKavroQxDevice& d = Simulator();
    Advise(Itf(d), sink_);
    PumpQuiet(400);
    sink_.texts.clear();

    // A new type for shutter 1: the next page marks byte 59 bit 0.
    std::string shutter;
    ASSERT_EQ(S_OK, GetString(d, "19B1", &shutter));
    const int type = std::atoi(shutter.c_str()) == 1 ? 3 : 1;
    ASSERT_EQ(S_OK, SendString(d, "11B1", std::to_string(type) + ",0"));

    // Status field reads on the window's thread take the pages before the status path can.
    bool taken = false;
    for (const DWORD start = GetTickCount(); !taken && GetTickCount() - start < 20000;) {
        LONG value = 0;
        ASSERT_EQ(S_OK, GetLong(d, "STL:59", &value));
        taken = (value & 1) != 0;
    }
    ASSERT_TRUE(taken) << "no page marked the change";

    auto published = [&] {
        for (const std::string& text : sink_.texts)
            if (text.rfind("STATUS UPDATE ", 0) == 0 && (Byte(text, 59) & 1) != 0) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(published, 20000)) << shutter << " " << sink_.texts.size() << " " << (sink_.texts.empty() ? "" : sink_.texts.back());
    EXPECT_EQ(1, d.ClosePort());
}

}  // namespace

namespace {

// A custom element entry written to the controller: the page after it tells the server which
// table changed, so the mirror of that table is loaded again.
TEST_F(StatusMarks, ACustomEntryWrittenToTheControllerDropsTheTablesMarker)
{
    CKavroQxDevice& d = Simulator();
    PumpQuiet(400);
    hooks_.cacheDrops.clear();
    ASSERT_EQ(S_OK, SendString(d, "03E8,4", "BA-MARK"));
    auto told = [&](const char* table) {
        for (const std::string& c : hooks_.cacheDrops)
            if (qxs::IsCachedCommand(c, table)) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil([&] { return told("0BE8"); }, 20000));
    for (const char* other : {"0BE0", "0BE2", "0BE4", "0BE6"}) EXPECT_FALSE(told(other)) << other;
    EXPECT_EQ(1, d.ClosePort());
}

}  // namespace
