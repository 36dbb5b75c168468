// The built library, loaded by its file name, spoken to through its exports.
#include <dirent.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/fs/profile.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"
#include "platform/module/library_loader.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/simulator/engine/library_fixture.h"

namespace {

// How long a reply or page may take before the test gives up on it: a watchdog for an answer
// that never comes, far past any busy machine's delay.
constexpr int kWatchdogMs = 30000;

void ExpectSound(const Packet& reply) { EXPECT_EQ(Word(reply, 62), CheckWord(reply)); }

// Error codes distinct per index, so each answer names its cause.
void DistinctErrorCodes() {
    const char* codes[][2] = {{"0", "1"}, {"1", "2"}, {"2", "3"}, {"3", "4"}, {"4", "5"}, {"7", "8"}};
    for (auto& c : codes) {
        const std::string path = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
        WritePrivateProfileStringA("ErrorID", c[0], c[1], path.c_str());
    }
}

}  // namespace

TEST_F(QxDummyLibrary, RangeIsAnsweredAtOnceWithASoundReply) {
    Load();
    Packet request = Request(0x28, 0xA0, {}, 0x0000, 7);
    EXPECT_EQ(Send(request), 0);
    Packet reply{};
    reply[0] = 1;
    ASSERT_EQ(Receive(reply), 0);
    EXPECT_EQ(reply[10], 0x68);  // final reply to 28
    EXPECT_EQ(reply[11], 0xA0);
    EXPECT_EQ(Word(reply, 6), 7);  // the sequence answered
    EXPECT_EQ(Word(reply, 8), 16);
    EXPECT_EQ(Word(reply, 4), 0x7000);  // back to the server
    ExpectSound(reply);
    // Nothing queued now: the empty-queue packet.
    Packet empty{};
    empty[0] = 1;
    ASSERT_EQ(Receive(empty), 0);
    Packet expected{};
    expected[11] = 1;
    EXPECT_EQ(empty, expected);
}

// The drawn delay never answers before Min + 50 ms; the exact formula is checked against a
// fake clock in the engine tests.
TEST_F(QxDummyLibrary, TimedCommandWaitsForItsDrawnDelay) {
    SetSetting("QxCommand.ini", "CommandInfo", "0x20A2", "200,400,0,0,0,0,");
    Load();
    Packet request = Request(0x20, 0xA2);
    const ULONGLONG sent = GetTickCount64();
    Send(request);
    Packet reply{};
    reply[0] = 1;
    const int first = Receive(reply);
    if (GetTickCount64() - sent < 250) {
        EXPECT_EQ(first, 1);  // queued, not due yet
    }
    ASSERT_TRUE(ReceiveWithin(reply, kWatchdogMs));
    EXPECT_GE(GetTickCount64() - sent, 250u);
    EXPECT_EQ(reply[10], 0x60);
    ExpectSound(reply);
}

TEST_F(QxDummyLibrary, AcknowledgedRequestGetsAcknowledgementThenResult) {
    Load();
    Packet request = Request(0xA0, 0xA2);
    Send(request);
    Packet ack{}, result{};
    ASSERT_TRUE(ReceiveWithin(ack, kWatchdogMs));
    ASSERT_TRUE(ReceiveWithin(result, kWatchdogMs));
    EXPECT_EQ(ack[10], 0x60);
    EXPECT_EQ(Word(ack, 8), 2);
    EXPECT_EQ(Word(ack, 14), 0x0010);
    EXPECT_EQ(result[10], 0x60);
    EXPECT_EQ(Word(result, 8), 0);
    ExpectSound(ack);
    ExpectSound(result);
}

TEST_F(QxDummyLibrary, RefusedRequestsAnswerTheirErrorIndex) {
    DistinctErrorCodes();
    SetSetting("QxCommand.ini", "InstallationStatus", "Filter2", "0");
    SetSetting("QxCommand.ini", "DeviceInfo", "LimitFlag", "0");
    Load();
    struct Case {
        const char* what;
        uint8_t command, unit;
        uint16_t code;  // from the ErrorID settings above
    };
    const Case cases[] = {
        {"unknown command code", 0x05, 0xA2, 2},  // index 1, before the unit is looked at
        {"unknown unit", 0x28, 0x90, 3},          // index 2
        {"accessory not installed", 0x28, 0xA4, 4},
        {"no handler", 0x12, 0xA2, 5},
        {"limit command without LimitFlag", 0x16, 0xAB, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packet request = Request(c.command, c.unit);
        Send(request);
        Packet reply{};
        ASSERT_TRUE(ReceiveWithin(reply, kWatchdogMs));
        EXPECT_EQ(reply[10], c.command | 0xC0);
        EXPECT_EQ(Word(reply, 8), 2);
        EXPECT_EQ(Word(reply, 14), c.code);
        ExpectSound(reply);
    }
    // The 101st open acknowledged request is refused (index 0).
    for (int i = 0; i < 100; ++i) {
        Packet request = Request(0xA0, 0xA2);
        Send(request);
    }
    Packet overflow = Request(0xA0, 0xA2, {}, 0, 101);
    Send(overflow);
    // An acknowledgement and a result for each of the first 100, the refusal of the last.
    Packet reply{};
    int replies = 0;
    int refusals = 0;
    while (replies < 201 && ReceiveWithin(reply, kWatchdogMs)) {
        ++replies;
        if (reply[10] == 0xE0) {
            ++refusals;
            EXPECT_EQ(Word(reply, 6), 101);
            EXPECT_EQ(Word(reply, 14), 1);
        }
    }
    EXPECT_EQ(replies, 201);
    EXPECT_EQ(refusals, 1);
    // Nothing beyond them: a request sent now is the next one answered.
    Packet probe = Request(0x28, 0xA0, {}, 0, 202);
    Send(probe);
    ASSERT_TRUE(ReceiveWithin(reply, kWatchdogMs));
    EXPECT_EQ(reply[10], 0x68);
    EXPECT_EQ(Word(reply, 6), 202);
}

TEST_F(QxDummyLibrary, BroadcastDestinationIsAnsweredFromTheConfiguredAddress) {
    Load();  // the shipped configuration has a main body
    Packet request = Request(0x28, 0xA0, {}, 0xFFFF);
    Send(request);
    Packet reply{};
    ASSERT_TRUE(ReceiveWithin(reply, kWatchdogMs));
    EXPECT_EQ(Word(reply, 2), 0x3000);
    ExpectSound(reply);
}

TEST_F(QxDummyLibrary, LinkDownSilencesTheMicroscopePath) {
    SetSetting("QxCommand.ini", "DeviceInfo", "USBCommunicateState", "0");
    Load();
    Packet request = Request(0x28, 0xA0);
    Send(request);
    Packet reply{};
    reply[0] = 1;
    EXPECT_EQ(Receive(reply), 1);
    Packet page;
    page.fill(0xAB);
    EXPECT_EQ(GetEventData(page), 1);
    Packet untouched;
    untouched.fill(0xAB);
    EXPECT_EQ(page, untouched);
}

TEST_F(QxDummyLibrary, NullBuffersAreRefused) {
    Load();
    EXPECT_EQ(send_(nullptr), 0);
    EXPECT_EQ(receive_(nullptr), 1);
    EXPECT_EQ(event_(nullptr), 1);
}

TEST_F(QxDummyLibrary, StatusEventDeliversTheBuiltPageAndStaysQuietWithoutChange) {
    SetSetting("QxCommand.ini", "EventTiming", "DataTime", "5");
    SetSetting("QxCommand.ini", "EventTiming", "DefaultTime", "5");
    SetSetting("QxCommand.ini", "DeviceInfo", "HUB-A", "0");
    Load();
    HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, "Ccldy_ON_VWKD_GLWKC");
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    Packet page{};
    ASSERT_EQ(GetEventData(page), 0);
    EXPECT_EQ(page[0], 0x40);
    EXPECT_EQ(page[2] & 0x03, 0x01);  // main body, no hub A
    EXPECT_EQ(page[3], 1);
    EXPECT_EQ(page[18] & 0x01, 1);  // Z drive installed
    // Drain what the first builds queued (a busy machine may deliver them late: drain until
    // three seconds pass without one), then nothing changes: no further event, where a build
    // that signalled every time would have done so many times over.
    const DWORD began = GetTickCount();
    while (WaitForSingleObject(event, 3000) == WAIT_OBJECT_0 && GetTickCount() - began < 30000) {
        GetEventData(page);
    }
    EXPECT_EQ(WaitForSingleObject(event, 300), WAIT_TIMEOUT);
    CloseHandle(event);
}

// The shutters' ALF settings as a server reads them: bit 5 of byte 22 for an open shutter of some
// type (wire position 2, which the client opens with), and byte 59 for a changed setting.
TEST_F(QxDummyLibrary, ShutterSettingsReachTheDeliveredPage) {
    // A build every 200 ms, the generator every 5 ms: each built page is queued.
    SetSetting("QxCommand.ini", "EventTiming", "DataTime", "200");
    SetSetting("QxCommand.ini", "EventTiming", "DefaultTime", "5");
    SetSetting("QxCommand.ini", "InstallationStatus", "DSC1", "1");
    Load();  // shipped: HUB-A 1, shutter 1 installed with type 1
    Packet page{};
    // Reads pages until one satisfies `want`; pages come in the order they were built.
    auto waitFor = [&](auto want) {
        const ULONGLONG end = GetTickCount64() + kWatchdogMs;
        do {
            if (GetEventData(page) == 0 && page[0] == 0x40 && want(page)) {
                return true;
            }
            Sleep(2);
        } while (GetTickCount64() < end);
        return false;
    };
    Packet request = MoveRequest(0x21, 0xB1, 1);
    Send(request);
    EXPECT_TRUE(waitFor([](const Packet& p) { return p[22] == 0x01; })) << "closed: byte 22 " << int(page[22]);
    request = MoveRequest(0x21, 0xB1, 2);
    Send(request);
    EXPECT_TRUE(waitFor([](const Packet& p) { return p[22] == 0x21; })) << "open: byte 22 " << int(page[22]);

    request = Request(0x11, 0xB1, {3, 0});  // type 1 to 3
    Send(request);
    EXPECT_TRUE(waitFor([](const Packet& p) { return (p[59] & 0x01) != 0; })) << "byte 59 " << int(page[59]);
    EXPECT_EQ(page[59], 0x01);
    EXPECT_TRUE(waitFor([](const Packet& p) { return p[59] == 0; }));  // the next build clears it
    EXPECT_EQ(page[22], 0x21);  // type 3 is a type too

    request = Request(0x11, 0xB3, {1, 2});  // DSC port 1: maker 1, light path 2
    Send(request);
    EXPECT_TRUE(waitFor([](const Packet& p) { return (p[59] & 0x02) != 0; })) << "byte 59 " << int(page[59]);
    EXPECT_EQ(page[59], 0x02);
}

namespace {

int TaskCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            n += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
    }
    return n;
}

}  // namespace

KP_TEST_CHILD(LoadEditUnload) {
    PlantLibrary();
    const std::string command = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
    const std::string application = kp::testing::Sandbox::InstallBinDir() + "/QxApplication.ini";
    WritePrivateProfileStringA("InitialPosition", "OpticalPath", "1", command.c_str());
    WritePrivateProfileStringA("PositionStatus", "OpticalPath", "3", application.c_str());
    // A sanitizer runtime may start a thread of its own with the process's first thread: let
    // that happen before the count, so the count sees only the library's.
    std::thread([] {}).join();
    const int before = TaskCount();
    HMODULE module = LoadLibraryA("QxDummy.dll");
    if (module == nullptr) {
        return 2;
    }
    const int loaded = TaskCount();
    auto send = reinterpret_cast<int (*)(uint8_t*)>(GetProcAddress(module, "Send"));
    Packet init = Request(0x20, 0xA9);  // light path to its initial position, in memory
    send(init.data());
    FreeLibrary(module);
    // A joined thread can still be leaving the kernel for a moment after its handle is signalled.
    for (int i = 0; i < 500 && TaskCount() > before; ++i) {
        Sleep(10);
    }
    kp::testing::ChildSay("threads " + std::to_string(loaded - before) + " " + std::to_string(TaskCount() - before));
    return 0;
}

TEST(QxDummyUnload, StopsTheThreadsAndSavesTheEdits) {
    auto child = kp::testing::Child::Start("LoadEditUnload");
    child.ExpectLine("threads 8 0");  // the microscope's four workers, the laser page's two, the recipe runner and the DSC transfer
    EXPECT_EQ(child.Wait(), 0);
    const std::string saved = kp::testing::Sandbox::AppDataDir() + "/Kavro/Shared/Data/Qx/QxDummy/QxApplication.ini";
    EXPECT_EQ(GetPrivateProfileIntA("PositionStatus", "OpticalPath", -1, saved.c_str()), 1u);
}
