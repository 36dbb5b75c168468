// Engine threads refresh while the window thread switches pages and closes; no engine call
// ever waits for the window thread. Meant to run under ASan as well.
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "platform/gui/input_injection.h"
#include "platform/kernel/kernel.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

class RefreshRaceTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        pages.standIns = {101, 102, 201, 202, 301, 401, 402, 409};
        {
            std::lock_guard<std::mutex> hold(pages.log.lock);
            pages.log.changed[101] = 1;
            pages.log.changed[401] = 1;
        }
        StartWindows();
    }
};

TEST_F(RefreshRaceTest, EngineThreadsRefreshWhileTheWindowSwitchesAndCloses)
{
    gt::ScriptedResponder boxes;
    boxes.Answer("Settings have changed.\nDo you want to save the changes?", IDYES);
    boxes.Answer("Close?", IDYES);
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    const uint16_t keys[] = {0x21A0, 0x11AC, 0x03F1, 0x01D0, 0xA1A0, 0x03E0, 0x11A3, 0x28AF};
    std::vector<std::thread> engineThreads;
    engineThreads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            if (i % 8 == 0) engine->RouteSend(MoveRequest(0x21, 0xA0, 1 + i % 6).data());
            std::lock_guard<std::mutex> hold(engine->Lock());  // as the handlers call it
            engine->RefreshPages(keys[i % 8]);
            ++calls;
        }
    });
    engineThreads.emplace_back([&] {
        const char* lines[] = {"cTSO1\r", "cTSC\r", "cTSO3\r", "cTSW1\r", "cTSW0\r"};
        for (int i = 0; !stop; ++i) {
            SendText(lines[i % 5]);
            std::lock_guard<std::mutex> hold(engine->Lock());
            engine->RefreshLaserSetting(1 + i % 4);
            ++calls;
        }
    });
    engineThreads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            engine->RefreshLaserPage(0x21A1 + i % 6);
            ++calls;
        }
    });
    engineThreads.emplace_back([&] {
        for (; !stop;) {
            Packet reply{};
            reply[0] = 1;
            {
                std::lock_guard<std::mutex> hold(engine->Lock());
                seams.now += 100;
            }
            engine->ReadDueReply(reply.data());
        }
    });

    const int buttons[] = {IDC_CONNECTION, IDC_STATUS, IDC_OPERATION, IDC_MICROSCOPE_SETTING,
                           IDC_DUMMY_SETTING, IDC_3LASER_SETTING, IDC_4LASER_SETTING};
    for (int round = 0; round < 20; ++round) {
        for (int button : buttons) {
            Open(button);
            if (button == IDC_OPERATION || button == IDC_MICROSCOPE_SETTING) {
                ASSERT_TRUE(SelectTab(1));
                ASSERT_TRUE(SelectTab(0));
            }
            if (button == IDC_3LASER_SETTING) {
                ASSERT_TRUE(gt::Click(PageWindow(), IDC_SHUTTER2_OPEN));
            }
        }
    }
    // The refreshes keep reaching the page shown.
    Open(IDC_STATUS);
    pages.log.Clear();
    bool reached = false;
    for (int i = 0; i < 500 && !reached; ++i) {
        ASSERT_TRUE(gt::Settle(Main()));
        for (auto [page, key] : pages.log.Refreshes()) reached = reached || (page == 102 && key == 0x21A0);
        Sleep(2);
    }
    EXPECT_TRUE(reached);
    HWND main = Main();
    ASSERT_TRUE(kp::gui::input::Close(main));
    thread->Run([] {});
    EXPECT_FALSE(IsWindow(main));
    const int before = calls;
    while (calls < before + 1000) Sleep(1);
    stop = true;
    for (std::thread& t : engineThreads) t.join();
}

TEST_F(RefreshRaceTest, NoEngineCallWaitsForTheWindowThreadWhileABoxIsOpen)
{
    HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto previous = kp::user::SetMessageBoxResponder([&](const kp::user::MessageBoxRequest&) {
        SetEvent(opened);
        WaitForSingleObject(release, 20000);
        return IDNO;
    });
    Open(IDC_3LASER_SETTING);
    ASSERT_TRUE(kp::gui::input::Close(Main()));
    ASSERT_EQ(WaitForSingleObject(opened, 10000), WAIT_OBJECT_0);
    // The window thread sits in the box; every engine path that refreshes still returns.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(AskText(i % 2 ? "cTSO2\r" : "cTSC\r"), i % 2 ? "oTSO" : "oTSC");
        engine->RouteSend(MoveRequest(0x21, 0xA0, 1 + i % 6).data());
        engine->RefreshPages(uint16_t(0x21A0 + i % 3));
        engine->RefreshLaserPage(0x21A1);
    }
    SetEvent(release);
    ASSERT_TRUE(gt::Settle(Main()));
    kp::user::SetMessageBoxResponder(std::move(previous));
    EXPECT_TRUE(IsWindow(Main()));
    // The page shows the last command's state once the refreshes ran.
    EXPECT_EQ(gt::Read(PageWindow(), IDC_SHUTTER2_OPEN).check, UINT(BST_CHECKED));
    CloseHandle(opened);
    CloseHandle(release);
}

// Until the thread sleeps in the kernel (it has come to a blocking wait), for 30 s at most.
void WaitUntilAsleep(pid_t tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(2)) {
        std::ifstream in(path);
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') return;
    }
}

class UnloadTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
    }
};

// As at unload while a person still drags on a page: the windows go on their own thread, once
// the handler that runs there returned, never under it.
TEST_F(UnloadTest, TheWindowsGoAfterTheHandlerThatRunsOnTheirThread)
{
    const HWND main = Main();
    ASSERT_NE(main, nullptr);
    std::atomic<bool> started{false}, destroying{false}, aliveInHandler{false};
    const pid_t destroyer = pid_t(GetCurrentThreadId());
    std::thread host([&] {
        thread->Run([&] {
            started = true;
            while (!destroying) Sleep(1);
            // The destroying thread has come to wait: a destruction of its own would be done.
            WaitUntilAsleep(destroyer);
            aliveInHandler = IsWindow(main) != FALSE;
        });
    });
    while (!started) Sleep(1);
    destroying = true;
    windows->DestroyWindows();
    host.join();
    EXPECT_TRUE(aliveInHandler);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(windows->MainWindow(), nullptr);
}

}  // namespace
