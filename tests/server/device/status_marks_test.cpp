// Change marks of the simulator's pages: a mark lives on one page only, and every read of a page
// takes it from the simulator, so whichever read takes it, the status path still publishes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/clock.h"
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
