// The laser unit window and its NormalControl page on the engine: the window made through the
// seam as the show export makes it, QM5R packets through the engine's intake.
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"
#include "simulator/gui/laser_main.h"
#include "simulator/gui/pages/laser_normal_page.h"
#include "simulator/lasers/laser_status_page.h"
#include "tests/simulator/gui/gui_fixture.h"
#include "tests/simulator/lasers/laser_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;
using Clock = std::chrono::steady_clock;

namespace {

const char* kPowerMessage = "The input power of channel is out of range.";

// Reads a 16-bit value with its high byte first: bytes 0x01 and 0x2C give 300. The tests use it at
// byte 14, where a reply's data starts.
uint16_t Word(const Packet& p, int at) { return uint16_t(p[at] << 8 | p[at + 1]); }

// Fixture for the laser window in its own frame. Each test calls StartWindows itself, so it can
// change the state between that and ShowLaser, and the page is then made from the changed state.
class LaserWindowTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // These entries are added before any test body runs, and so before StartWindows.
        settings.emplace_back("QxCommand.ini", "ShowWindow", "IsShowWindow", "3");
        // The raised maximum leaves room for the power 12345 that one test enters.
        settings.emplace_back("QxQM5RLaser.ini", "AOTF1", "Max", "20000");
    }
    // The laser window shown through the seam on the window thread, page 501 in front.
    void ShowLaser()
    {
        // Run returns after the window thread has done the work, so the window can be asked for on
        // the next line.
        thread->Run([this] { windows->Show(WindowSeam::Laser, nullptr, true); });
        ASSERT_NE(windows->LaserWindow(), nullptr);
        laser = windows->LaserWindow()->m_hWnd;
        ASSERT_NE(laser, nullptr);
        page = Normal()->m_hWnd;
        ASSERT_NE(page, nullptr);
    }
    CDlg4LaserSetting* Normal() { return windows->LaserWindow()->NormalPage(); }
    // A copy made under the lock. Call it again for each check, since an older copy does not
    // follow later changes.
    QM5RLaserSettings Q()
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        return data->QM5RLaser;
    }
    // Runs f on the live data with the engine's lock held. The mutex is not recursive, so f must
    // not call Q or anything else that takes the lock.
    template <class F>
    void Edit(F f)
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        f(*data);
    }
    // Composes the unit's status page from a copy of the settings, without sending a packet, and
    // returns one byte of it. The index must be below 64.
    uint8_t StatusByte(int at)
    {
        uint8_t bytes[64] = {};
        LaserStatusPage::Compose(Q(), bytes);
        return bytes[at];
    }
    Packet Exchange(const Packet& request) { return ExchangeWithLaser(request); }
    void Settle() { ASSERT_TRUE(gt::Settle(laser)); }
    std::string Text(int id) { return gt::Read(page, id).text; }
    // Types a power as a user would. The page checks and stores an entry when its edit loses the
    // focus, so the edit takes the focus first and then gives it up to the version box. After a
    // refused entry the focus is back in the power edit.
    void EnterPower(int channel, const char* text)
    {
        ASSERT_TRUE(gt::Focus(page, IDC_CH1_EDIT + channel));
        ASSERT_TRUE(SetDlgItemTextA(page, IDC_CH1_EDIT + channel, text));
        ASSERT_TRUE(gt::Focus(page, IDC_LASER_VERSION));
    }

    HWND laser = nullptr;
    HWND page = nullptr;
};

TEST_F(LaserWindowTest, PowerEntriesAreCheckedWhole)
{
    StartWindows();
    ShowLaser();
    EXPECT_EQ(gt::Read(laser, 0).hwnd, nullptr);
    // The text itself is judged, not just the number it would give: "0050" would read as 50, yet
    // it is refused for its form. Empty text, a sign and a space inside are refused as well.
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"750", true}, {"0050", false}, {"123456", false}, {"12345", true}, {"", false}, {"-1", false}, {"7 5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Kept so that a refused entry can be shown to leave the stored power alone.
        const int32_t before = Q().Aotf[0].PositionStatus;
        // A new responder for each case starts with no recorded boxes, so a count of 1 means that
        // this entry raised exactly one.
        gt::ScriptedResponder boxes;
        EnterPower(0, c.text);
        if (c.accepted) {
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_EQ(Q().Aotf[0].PositionStatus, std::atoi(c.text));
            EXPECT_EQ(gt::Read(page, IDC_CH1_SLIDER).position, std::atoi(c.text));
        } else {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, kPowerMessage);
            EXPECT_EQ(boxes.Boxes()[0].caption, "QM5R Dummy");
            EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONERROR));
            EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, IDC_CH1_EDIT));
            EXPECT_EQ(Q().Aotf[0].PositionStatus, before);
            // A valid power has to go in before the focus can leave, or the same box would come up
            // again. This also makes 750 the stored power that the next case starts from.
            ASSERT_TRUE(SetDlgItemTextA(page, IDC_CH1_EDIT, "750"));
            ASSERT_TRUE(gt::Focus(page, IDC_LASER_VERSION));
        }
    }
    // The last case is refused, so this is the 750 put back after it.
    EXPECT_EQ(Q().Aotf[0].PositionStatus, 750);
}

TEST_F(LaserWindowTest, AChannelTimerShowsItsPowerAndEndsWithoutWritingPowers)
{
    StartWindows();
    ShowLaser();
    EnterPower(0, "750");
    ASSERT_EQ(Q().Aotf[0].PositionStatus, 750);

    // A count long enough that a slow machine still reads the page while it runs.
    const auto started = Clock::now();
    // Gives channel 3 a power of 500 for 3000 ms. The start time is taken before the command goes
    // out, so the measured time cannot come out shorter than the count itself.
    Exchange(LaserRequest(0x26, 0xB2, Position(500, 3000)));
    Settle();
    EXPECT_EQ(Text(IDC_CH1_EDIT + 2), "500");
    // While the timer runs, the other channels show 0, even channel 1 with its stored 750. Only
    // the display changes: the checks below find the stored powers untouched.
    for (int channel : {0, 1, 3, 4}) EXPECT_EQ(Text(IDC_CH1_EDIT + channel), "0") << channel;
    // Bit 2 of byte 56 is set while channel 3's timer runs, and the loop below polls it to see the
    // end.
    EXPECT_NE(StatusByte(56) & 0x04, 0);
    EXPECT_EQ(Q().Aotf[0].PositionStatus, 750);
    EXPECT_EQ(Q().Aotf[2].PositionStatus, 0);
    // A power typed meanwhile is kept when the timer ends.
    Edit([](CDummyData& d) { d.QM5RLaser.Aotf[1].PositionStatus = 40; });
    while ((StatusByte(56) & 0x04) != 0 && Clock::now() - started < std::chrono::seconds(60)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Only the lower bound is tested, since a slow machine may take longer. If the loop gave up
    // after 60 seconds, the bit is still set and the next check fails.
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(3000));
    EXPECT_EQ(StatusByte(56) & 0x04, 0);
    Settle();
    // When the timer ends, the page shows the powers from the state again, including the 40 stored
    // while it ran.
    EXPECT_EQ(Text(IDC_CH1_EDIT), "750");
    EXPECT_EQ(Text(IDC_CH1_EDIT + 1), "40");
    EXPECT_EQ(Q().Aotf[1].PositionStatus, 40);

    // A second command restarts the count.
    Exchange(LaserRequest(0x26, 0xB2, Position(500, 100)));
    // 60 ms of the first 100 ms count pass before the second command. Had the first count run on,
    // the bit would clear about 40 ms after the second command; a restart needs at least 100 ms
    // from there.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const auto restarted = Clock::now();
    Exchange(LaserRequest(0x26, 0xB2, Position(300, 100)));
    while ((StatusByte(56) & 0x04) != 0 && Clock::now() - restarted < std::chrono::seconds(60)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(Clock::now() - restarted, std::chrono::milliseconds(100));

    // Switching pages keeps the page object and its one worker.
    CDlg4LaserSetting* first = Normal();
    ASSERT_TRUE(gt::Click(laser, IDC_MULTI_COLOR_TIRF));
    EXPECT_EQ(windows->LaserWindow()->CurrentPageId(), 502);
    ASSERT_TRUE(gt::Click(laser, IDC_NORMAL_CONTROL));
    EXPECT_EQ(windows->LaserWindow()->CurrentPageId(), 501);
    EXPECT_EQ(Normal(), first);
    // One start of the worker serves all three timer commands above and outlasts the switch to
    // page 502 and back.
    EXPECT_EQ(first->Timer()->WorkerStarts(), 1);
}

TEST_F(LaserWindowTest, InitPageAndTheRadiosActOnTheState)
{
    StartWindows();
    // The shipped microscope optical path is at position 1: the interlock cannot be released.
    Edit([](CDummyData& d) {
        d.QM5RLaser.Shutter[0].PositionStatus = 0;
        d.QM5RLaser.Interlock = 0;
    });
    ShowLaser();
    EXPECT_FALSE(gt::Read(page, IDC_INTERLOCK_DISABLE).enabled);
    EXPECT_EQ(gt::Read(page, IDC_INTERLOCK_ENABLE).check, UINT(BST_CHECKED));
    // Showing the page changes the state and not just its radios: the interlock set to 0 above
    // becomes 1.
    EXPECT_EQ(Q().Interlock, 1);
    // A shutter position of 1 means closed. Shutter 1 was left open at 0 and is closed together
    // with the interlock.
    for (int i = 0; i < kLaserShutters; ++i) EXPECT_EQ(Q().Shutter[i].PositionStatus, 1) << i;

    ASSERT_TRUE(gt::Click(page, IDC_USB));
    EXPECT_EQ(Q().Controller, 1);
    // The click must also reach a client: the controller query answers 1, the value for USB.
    EXPECT_EQ(Word(Exchange(LaserRequest(0x19, 0x40)), 14), 1);
    EXPECT_EQ(StatusByte(3), 0);
}

// What the page's radios would write for 0x21A0 is written as the command comes in, so a later
// command, answered before the window thread runs, is not undone by the refresh.
TEST_F(LaserWindowTest, ALaterCommandIsNotUndoneByAnEarlierRefresh)
{
    StartWindows();
    // With the light path at 2 the interlock may be released; at 1 the button for it would be
    // disabled.
    Edit([](CDummyData& d) { d.LightPath.PositionStatus = 2; });
    ShowLaser();
    ASSERT_TRUE(gt::Click(page, IDC_INTERLOCK_DISABLE));
    ASSERT_EQ(Q().Interlock, 0);

    // Both events are manual-reset. One tells that the window thread is held, the other lets it
    // go.
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Run waits for its function to end, so the call that holds the window thread needs a thread
    // of its own. The test thread stays free to send commands meanwhile.
    std::thread blocker([&] {
        thread->Run([&] {
            SetEvent(entered);
            WaitForSingleObject(gate, 10000);
        });
    });
    // The commands must not go out before the window thread is really held, or the first refresh
    // could run ahead of the second command and the order under test would not occur.
    ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);
    Exchange(LaserRequest(0x21, 0xA0, Position(1)));
    // The window thread is still held here, so these values were written while the command was
    // taken in and not by the page.
    EXPECT_EQ(Q().Shutter[0].PositionStatus, 1);
    EXPECT_EQ(Q().Controller, 1);
    // For a shutter command 1 means open, while the stored position of an open shutter is 0. The
    // refresh left over from 21A0 must not turn this back to 1.
    Exchange(LaserRequest(0x21, 0xA1, Position(1)));
    SetEvent(gate);
    // The blocked function uses both handles, so they are closed only after it has returned.
    blocker.join();
    CloseHandle(entered);
    CloseHandle(gate);
    Settle();
    EXPECT_EQ(Q().Shutter[0].PositionStatus, 0);
    EXPECT_EQ(gt::Read(page, IDC_LASER_SHUTTER1_OPEN).check, UINT(BST_CHECKED));
    EXPECT_EQ(gt::Read(page, IDC_LASER_SHUTTER2_CLOSE).check, UINT(BST_CHECKED));
    EXPECT_EQ(gt::Read(page, IDC_USB).check, UINT(BST_CHECKED));

    // Moving the microscope's light path to 1 sets the interlock as the command comes in.
    Edit([](CDummyData& d) { d.LightPath.PositionStatus = 1; });
    windows->LaserWindow();
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        windows->RefreshPage(0x21A9);
    }
    // The state is checked before Settle because it must already have changed when RefreshPage
    // returns. Only the radios have to wait for the window thread.
    EXPECT_EQ(Q().Interlock, 1);
    EXPECT_EQ(Q().Shutter[0].PositionStatus, 1);
    Settle();
    EXPECT_FALSE(gt::Read(page, IDC_INTERLOCK_DISABLE).enabled);
    EXPECT_EQ(gt::Read(page, IDC_LASER_SHUTTER1_CLOSE).check, UINT(BST_CHECKED));
}

// The shutter radios show what a client reads: "Open" checked exactly where the page's byte 7
// has the bit set and "29An" answers 1, after commands, the interlock reset and clicks.
TEST_F(LaserWindowTest, ShutterRadiosShowWhatAClientReads)
{
    StartWindows();
    // Puts nothing in the way of the shutters: all six are installed, the interlock is released,
    // and the light path at 2 keeps the page from setting it again.
    Edit([](CDummyData& d) {
        d.LightPath.PositionStatus = 2;
        d.QM5RLaser.Controller = 1;
        d.QM5RLaser.DeviceType = 2;
        d.QM5RLaser.Interlock = 0;
        for (int k = 0; k < kLaserShutters; ++k) d.QM5RLaser.Installed.Shutter[k] = 1;
    });
    ShowLaser();
    const int open[kLaserShutters] = {IDC_LASER_SHUTTER1_OPEN, IDC_LASER_SHUTTER2_OPEN, IDC_LASER_SHUTTER3_OPEN,
                                      IDC_LASER_SHUTTER4_OPEN, IDC_LASER_SHUTTER5_OPEN, IDC_LASER_SHUTTER6_OPEN};
    // Bit k of openMask stands for shutter k + 1, so 0x12 is shutters 2 and 5.
    struct Step {
        const char* what;
        std::function<void()> act;
        int openMask;
    };
    // Each step starts from the state the one before left, so their order matters. 21A7 adds
    // shutter 6 to 0x12 and gives 0x32, as 5 is open already; the click on shutter 4 adds 0x08 for
    // 0x3A, and closing shutter 5 takes 0x10 away for 0x2A.
    const Step steps[] = {
        {"21A2,1 opens shutter 2 (5 open since loading)", [&] { Exchange(LaserRequest(0x21, 0xA2, Position(1))); }, 0x12},
        {"21A7,0 opens shutters 5 and 6", [&] { Exchange(LaserRequest(0x21, 0xA7, Position(0))); }, 0x32},
        {"a click on Open of shutter 4", [&] { ASSERT_TRUE(gt::Click(page, IDC_LASER_SHUTTER4_OPEN)); }, 0x3A},
        {"a click on Close of shutter 5", [&] { ASSERT_TRUE(gt::Click(page, IDC_LASER_SHUTTER5_CLOSE)); }, 0x2A},
        {"1142 closes every shutter", [&] { Exchange(LaserRequest(0x11, 0x42, Words({0}))); }, 0x00},
        {"21A1,1 opens shutter 1", [&] { Exchange(LaserRequest(0x21, 0xA1, Position(1))); }, 0x01},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        Settle();
        int shown = 0;
        int replies = 0;
        for (int k = 0; k < kLaserShutters; ++k) {
            if (gt::Read(page, open[k]).check == UINT(BST_CHECKED)) shown |= 1 << k;
            // The state queries run from 29A1 for shutter 1 to 29A6 for shutter 6. The lowest bit
            // of byte 17 is the answer.
            const Packet state = Exchange(LaserRequest(0x29, static_cast<uint8_t>(0xA1 + k)));
            replies |= (state[17] & 1) << k;
        }
        // The status page, the single replies and the radios are three separate ways to the same
        // state, and each must give the expected mask.
        EXPECT_EQ(StatusByte(7), s.openMask);
        EXPECT_EQ(replies, s.openMask);
        EXPECT_EQ(shown, s.openMask);
    }
}

// Power keys show the power only outside Analog mode; a relative change shows as an absolute one.
TEST_F(LaserWindowTest, PowerKeysShowOutsideAnalogOnly)
{
    StartWindows();
    ShowLaser();
    // The first refresh below proves something only if the unit starts in Analog mode, which is
    // controller 2.
    ASSERT_EQ(Q().Controller, 2);
    // Stores a power for channel 2 and announces it under the given key, with one hold of the lock
    // for both.
    auto refresh = [&](int key, int32_t power) {
        {
            std::lock_guard<std::mutex> hold(engine->Lock());
            data->QM5RLaser.Aotf[1].PositionStatus = power;
            windows->RefreshPage(key);
        }
        Settle();
    };
    refresh(0x21B1, 321);
    EXPECT_EQ(Text(IDC_CH1_EDIT + 1), "0");
    ASSERT_TRUE(gt::Click(page, IDC_USB));
    // The same key and power as before; only the controller has changed, and now the value shows.
    refresh(0x21B1, 321);
    EXPECT_EQ(Text(IDC_CH1_EDIT + 1), "321");
    EXPECT_EQ(gt::Read(page, IDC_CH1_SLIDER + 1).position, 321);
    // 400 replaces the 321 shown before. It is not added to it, which would give 721.
    refresh(0x22B1, 400);
    EXPECT_EQ(Text(IDC_CH1_EDIT + 1), "400");
    // A channel not installed: empty and disabled, its group's range labels written all the same.
    EXPECT_EQ(Text(IDC_CH1_EDIT + 7), "");
    EXPECT_FALSE(gt::Read(page, IDC_CH1_EDIT + 7).enabled);
    EXPECT_EQ(Text(IDC_LASER1_MAX), "1000");
}

TEST_F(LaserWindowTest, VersionAndProgramName)
{
    StartWindows();
    ShowLaser();
    EXPECT_EQ(Text(IDC_LASER_VERSION), "V3.00");
    EXPECT_EQ(Text(IDC_LASER_PROGRAM_NAME), "QM5R");
    gt::ScriptedResponder boxes;
    ASSERT_TRUE(gt::Focus(page, IDC_LASER_VERSION));
    // Six characters is the longest version accepted, so this entry is stored when the focus
    // leaves, and the one with a seventh character is refused below.
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_LASER_VERSION, "2.0.0b"));
    ASSERT_TRUE(gt::Focus(page, IDC_USB));
    EXPECT_STREQ(Q().Version, "2.0.0b");
    ASSERT_TRUE(gt::Focus(page, IDC_LASER_VERSION));
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_LASER_VERSION, "2.0.0bc"));
    ASSERT_TRUE(gt::Focus(page, IDC_USB));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please input data within 0-6 characters.");
    EXPECT_STREQ(Q().Version, "2.0.0b");
    // The refused version is replaced before the focus moves again, so the box count of 2 below
    // includes just one more box, the one for the program name.
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_LASER_VERSION, "2.0.0"));
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_LASER_PROGRAM_NAME, "ABCDEFGHI"));
    ASSERT_TRUE(gt::Focus(page, IDC_LASER_PROGRAM_NAME));
    ASSERT_TRUE(gt::Focus(page, IDC_USB));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "Please input data within 0-8 characters.");
    EXPECT_STREQ(Q().ProgramName, "QM5R");
    // "Save" stores the first 8 characters of a name typed without leaving its box.
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_LASER_PROGRAM_NAME, "ABCDEFGH"));
    ASSERT_TRUE(gt::Focus(page, IDC_USB));
    // The focus is already on the USB radio, so no edit is left and no check on leaving runs.
    // "Save" has to take both texts from the edits itself.
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_LASER_PROGRAM_NAME, "ABCDEFGHI"));
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_LASER_VERSION, "3.0.0"));
    ASSERT_TRUE(gt::Click(page, IDC_LASER_SAVE));
    EXPECT_EQ(boxes.Boxes().back().text, "Laser settings have been saved.");
    EXPECT_STREQ(Q().Version, "3.0.0");
    EXPECT_STREQ(Q().ProgramName, "ABCDEFGH");
    // A client reads the saved version as text from byte 14 of the reply.
    const Packet version = Exchange(LaserRequest(0x08, 0x11));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(version.data() + 14), 5), "3.0.0");
}

TEST_F(LaserWindowTest, ThePageInTheMainWindowTakesRefreshesToo)
{
    StartWindows();
    Open(IDC_4LASER_SETTING);
    EXPECT_EQ(CurrentPage(), 107);
    // Here the laser view is a page of the main window, so page and laser are taken from that view
    // and not from the window ShowLaser would make.
    auto* view = dynamic_cast<CDlg4LaserMain*>(MainObject().CurrentPage());
    ASSERT_NE(view, nullptr);
    page = view->NormalPage()->m_hWnd;
    laser = view->m_hWnd;
    EXPECT_FALSE(gt::Read(laser, IDC_LASER_CLOSE).visible);
    // 21A0 with 2 selects Analog, and its radio must follow on the embedded page too.
    Exchange(LaserRequest(0x21, 0xA0, Position(2)));
    Settle();
    EXPECT_EQ(gt::Read(page, IDC_ANALOG).check, UINT(BST_CHECKED));
    Open(IDC_STATUS);
    // Neither the embedded page nor the refresh has brought up a laser window of its own.
    EXPECT_FALSE(windows->Exists(WindowSeam::Laser));
}

}  // namespace
