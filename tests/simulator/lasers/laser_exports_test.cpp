// The built library, loaded by its file name: the laser units through Send, Receive and
// GetEventData, with the real threads and the named laser event.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"
#include "tests/simulator/engine/library_fixture.h"

namespace {

Packet LaserPacket(uint8_t command, uint8_t device, std::initializer_list<uint8_t> payload = {}) {
    Packet p{};
    p[0] = 0x01;
    p[2] = 0x70;
    p[4] = 0x30;
    p[5] = 0x31;
    p[7] = 3;
    p[10] = command;
    p[11] = device;
    std::copy(payload.begin(), payload.end(), p.begin() + 14);
    return p;
}

}  // namespace

TEST_F(QxDummyLibrary, LaserUnitsAnswerThroughTheExports) {
    SetSetting("QxCommand.ini", "WaitTime", "isRandomTime", "0");
    // The Function tab sets the interlock when the light path shows port position 1.
    SetSetting("QxApplication.ini", "PositionStatus", "OpticalPath", "2");
    Load();
    // QM5R: switch to USB, open Shutter2, read it back on selector 2.
    Packet usb = LaserPacket(0x11, 0x40, {0, 1});
    Send(usb);
    Packet open = LaserPacket(0x21, 0xA2, {0, 0, 0, 0, 0, 0, 0, 0});
    Send(open);
    Packet read = LaserPacket(0x29, 0xA2);
    Send(read);
    // All three come back on selector 2. Which is due first (the read at once, the writes after
    // their drawn times) is the unit's own test's, on a set clock: here a stalled sender could
    // let a write fall due before the read is sent.
    std::vector<uint8_t> answered;
    const ULONGLONG end = GetTickCount64() + 5000;
    while (answered.size() < 3 && GetTickCount64() < end) {
        Packet reply{};
        reply[0] = 2;
        if (Receive(reply) == 0 && reply[10] != 0) {
            EXPECT_EQ(Word(reply, 2), 0x3031);
            answered.push_back(reply[10]);
        } else {
            Sleep(2);
        }
    }
    ASSERT_EQ(answered.size(), 3u);
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<uint8_t>{0x51, 0x61, 0x69}));

    // Text: a CR-terminated line answered on selector 1.
    Packet line{};
    std::memcpy(line.data(), "rTSW\r", 5);
    Send(line);
    Packet text{};
    ASSERT_TRUE(ReceiveWithin(text, 5000));
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "aTSW1\r\n");
}

TEST_F(QxDummyLibrary, LaserPageFollowsTheLaserEvent) {
    SetSetting("QxCommand.ini", "WaitTime", "isRandomTime", "0");
    // The Function tab sets the interlock when the light path shows port position 1.
    SetSetting("QxApplication.ini", "PositionStatus", "OpticalPath", "2");
    Load();
    HANDLE event = OpenEventA(0x1F0003, FALSE, "Vuxan_DU_RT2I_HSFB_LNIKB");
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0) << "the first page after load";
    Packet page{};
    page[0] = 'Q';
    ASSERT_EQ(GetEventData(page), 0);
    EXPECT_EQ(page[0], 'Q');
    EXPECT_EQ(page[3], 1) << "analog after load";

    // Drain, then change the unit and wait for that page.
    for (int i = 0; i < 100; ++i) {
        Packet drain{};
        drain[0] = 'Q';
        GetEventData(drain);
    }
    Packet usb = LaserPacket(0x11, 0x40, {0, 1});
    Send(usb);
    const ULONGLONG end = GetTickCount64() + 5000;
    do {
        WaitForSingleObject(event, 200);
        page = Packet{};
        page[0] = 'Q';
        ASSERT_EQ(GetEventData(page), 0);
    } while (page[3] != 0 && GetTickCount64() < end);
    EXPECT_EQ(page[3], 0) << "USB now";
    EXPECT_EQ(page[9], 0x10);
    Packet again{};
    again[0] = 'Q';
    GetEventData(again);
    EXPECT_EQ(again, page) << "no change: the same page";
    CloseHandle(event);
}
