#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/clock.h"
#include "platform/module/library_loader.h"
#include "platform/testing/sandbox.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_device_tables.h"
#include "tests/simulator/engine/packet_helpers.h"

namespace {

namespace fs = std::filesystem;

// Has to run before LoadQxDummy. The defaults files go beside the library, and overwriting lets a
// test plant over an earlier copy.
void Plant(const char* library)
{
    const std::string bin = kp::testing::Sandbox::InstallBinDir();
    fs::create_directories(bin);
    fs::copy_file(library, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(QX_DEFAULTS_DIR))
        fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
}

using Buffer = std::array<BYTE, 64>;

// The 28A0 request, answered at once by the simulator.
Buffer Request28A0() { return Request(0x28, 0xA0, {}, 0x0000, 7); }

// Sends 28A0 and polls until its reply comes.
bool ExchangeWorks(int loaded)
{
    Buffer request = Request28A0();
    if (!qxs::SendToQxDummy(loaded, request.data())) return false;
    // Up to 200 tries with 5 ms between them, so about one second of pauses before the exchange
    // counts as failed.
    for (int i = 0; i < 200; ++i) {
        Buffer reply{};
        // Receive takes byte 0 of the reply buffer as its selector, so it must be set again in
        // every fresh buffer.
        reply[0] = 1;
        // The mask drops the top two bits of the command byte: 0xA8 & 0x3F is 0x28, so a reply
        // with those bits set still matches.
        if (qxs::ReceiveFromQxDummy(loaded, reply.data()) && (reply[10] & 0x3F) == 0x28 && reply[11] == 0xA0) return true;
        Sleep(5);
    }
    return false;
}

TEST(QxDummyBinding, AbsentLibraryFailsAndTheNextLoadTriesAgain)
{
    EXPECT_EQ(qxs::LoadQxDummy(), 0);
    // A failed load is counted too, so it needs its own FreeQxDummy. That is why the next load
    // brings the count to 2.
    EXPECT_EQ(qxs::QxDummyLoadCount(), 1);
    Buffer page{};
    EXPECT_EQ(qxs::SendToQxDummy(0, page.data()), 0);
    Plant(QX_LIBRARY);
    EXPECT_EQ(qxs::LoadQxDummy(), 1);
    EXPECT_EQ(qxs::QxDummyLoadCount(), 2);
    EXPECT_TRUE(ExchangeWorks(1));
}

TEST(QxDummyBinding, OneReleaseLeavesTheOtherUserWorkingAndTheLastReleaseClears)
{
    Plant(QX_LIBRARY);
    const int microscope = qxs::LoadQxDummy();
    const int laser = qxs::LoadQxDummy();
    ASSERT_EQ(microscope, 1);
    ASSERT_EQ(laser, 1);
    qxs::FreeQxDummy();
    EXPECT_EQ(qxs::QxDummyLoadCount(), 1);
    EXPECT_TRUE(ExchangeWorks(laser));

    qxs::FreeQxDummy();
    EXPECT_EQ(qxs::QxDummyLoadCount(), 0);
    Buffer request = Request28A0();
    // The argument still says loaded, so the 0 can only come from the cleared entry points.
    EXPECT_EQ(qxs::SendToQxDummy(1, request.data()), 0);  // entry points cleared
    // The library stayed mapped; a new load resolves the entry points again.
    EXPECT_EQ(qxs::LoadQxDummy(), 1);
    EXPECT_TRUE(ExchangeWorks(1));
    EXPECT_NE(GetModuleHandleA("QxDummy.dll"), nullptr);
}

TEST(QxDummyBinding, WithoutShowQxDummyGuiTheLoadSucceedsAndShowFails)
{
    Plant(QX_STAND_IN_LIBRARY);
    ASSERT_EQ(qxs::LoadQxDummy(), 1);
    EXPECT_EQ(qxs::CallShowQxDummyGui(1, nullptr, 1), 0);
    EXPECT_EQ(qxs::CallShowQxDummyGui(0, nullptr, 1), 0);
}

TEST(QxDummyBinding, ReceiveThatNeverAnswersEndsAfter2000Calls)
{
    Plant(QX_STAND_IN_LIBRARY);
    ASSERT_EQ(qxs::LoadQxDummy(), 1);
    qxs::SetQxDummyTimings({0, 2000, 0});
    Buffer reply{};
    reply[0] = 1;
    EXPECT_EQ(qxs::ReceiveFromQxDummy(1, reply.data()), 0);
    auto calls = reinterpret_cast<int (*)()>(GetProcAddress(GetModuleHandleA("QxDummy.dll"), "ReceiveCalls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 2000);
    EXPECT_EQ(qxs::ReceiveFromQxDummy(0, reply.data()), 0);
    EXPECT_EQ(calls(), 2000);  // not loaded: no call
}

TEST(QxDummyBinding, PageReadStampsSlotZeroInBothStatusTimeTables)
{
    Plant(QX_STAND_IN_LIBRARY);
    ASSERT_EQ(qxs::LoadQxDummy(), 1);
    qxs::SetQxDummyTimings({50, 2000, 20});
    ASSERT_EQ(qxs::GetStatusTime(0), 0u);
    Buffer page{};
    page[0] = '@';
    const ULONGLONG before = GetTickCount64();
    ASSERT_EQ(qxs::GetEventDataFromQxDummy(1, page.data()), 1);
    EXPECT_GE(GetTickCount64() - before, 20u);  // the page delay comes first
    EXPECT_EQ(page[0], '@');
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps, and a stamp still at 0 would
    // normally give far more than 1000.
    EXPECT_LE(now - qxs::GetStatusTime(0), 1000u);
    EXPECT_EQ(qxs::GetStatusTime(0), qxs::GetLaserStatusTime(0));
    EXPECT_EQ(qxs::GetStatusTime(1), 0u);
}

TEST(QxDummyBinding, TheSendHookChangesOnlyWhatTheSimulatorGets)
{
    Plant(QX_STAND_IN_LIBRARY);
    ASSERT_EQ(qxs::LoadQxDummy(), 1);
    auto lastSent = reinterpret_cast<void (*)(BYTE*)>(GetProcAddress(GetModuleHandleA("QxDummy.dll"), "LastSent"));
    ASSERT_NE(lastSent, nullptr);
    // Turns the device code from 0xA0 into 0xA1. The hook outlasts the call, so it is removed
    // before the second send.
    qxs::SetQxDummySendHook([](BYTE* packet) { packet[11] = 0xA1; });
    Buffer request = Request28A0();
    const Buffer built = request;
    EXPECT_EQ(qxs::SendToQxDummy(1, request.data()), 1);
    qxs::SetQxDummySendHook(nullptr);
    Buffer got{};
    lastSent(got.data());
    EXPECT_EQ(got[11], 0xA1);
    EXPECT_EQ(request, built);  // the caller's packet is the one it built
    EXPECT_EQ(qxs::SendToQxDummy(1, request.data()), 1);
    lastSent(got.data());
    EXPECT_EQ(got, built);  // removed: packets go out as built
}

}  // namespace
