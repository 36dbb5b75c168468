// The keep-Z hold: the "21BC" command, its ticks, and the device's real timer thread that posts them.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "framework/errors/error_codes.h"
#include "platform/base/clock.h"
#include "server/keepz/keep_z_feature.h"
#include "server/keepz/keep_z_hold.h"
#include "server/keepz/keep_z_command.h"
#include "server/keepz/keep_z_state.h"
#include "server/keepz/keep_z_tick.h"
#include "server/keepz/keep_z_timer.h"
#include "server/recipes/recipe_feature.h"
#include "server/transport/usb_device_tables.h"
#include "tests/server/device/interpreter_fixture.h"
#include "tests/server/device/scripted_controller.h"
#include "tests/server/recipes/scripted_recipes.h"

namespace {

using qxs::Internal;


TEST(KeepZCommand, FieldsClosedByACommaCountAndMissingOnesAreMinusOne)
{
    struct Case {
        const char* command;
        int on, interval, tolerance, speed;
    } cases[] = {
        {"21BC,1,2,5,3,", 1, 2, 5, 3},
        {"21BC,1,2,5,3", 1, 2, 5, -1},
        {"21BC,1,-1,-1,-1,", 1, -1, -1, -1},
        {"21BC,0,", 0, -1, -1, -1},
        {"21BC", -1, -1, -1, -1},
        {"21BC,1,2,5,3,9,", 1, 2, 5, 3},
        // Read as 64-bit numbers: past that range 0, "+-" a minus, a leading line break no blank.
        {"21BC,1,99999999999999999999,+-3,\n2,", 1, 0, -3, 0},
    };
    for (const Case& c : cases) {
        const qxs::KeepZFields f = qxs::ParseKeepZCommand(c.command);
        EXPECT_EQ(f.on, c.on) << c.command;
        EXPECT_EQ(f.interval, c.interval) << c.command;
        EXPECT_EQ(f.tolerance, c.tolerance) << c.command;
        EXPECT_EQ(f.speed, c.speed) << c.command;
    }
}

// The timer's clock, which the test moves; each read is counted, so the test knows the timer
// has looked at the clock since it was moved.
std::atomic<ULONGLONG> timerNow{0};
std::atomic<int> timerReads{0};
ULONGLONG TimerClock()
{
    ++timerReads;
    return timerNow.load();
}
// Waits for what the hold's timer thread does, however long the machine takes.
bool WaitFor(const std::function<bool()>& done)
{
    for (const ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 30000; Sleep(1))
        if (done()) return true;
    return false;
}
// Waits until the timer has read its clock twice more: whatever it last took its deadline from,
// it has now seen the clock as it stands.
void Settle()
{
    const int seen = timerReads;
    ASSERT_TRUE(WaitFor([&] { return timerReads >= seen + 2; })) << "the timer stopped reading its clock";
}
// A 64-byte image with `bits` in byte `index`.
std::array<BYTE, 64> ImageWith(size_t index, BYTE bits)
{
    std::array<BYTE, 64> image{};
    image[index] = bits;
    return image;
}

// The hold over a scripted controller: what it reads, sends, pauses and posts, with no device
// behind it.
class KeepZOverAFake : public ::testing::Test {
protected:
    ScriptedController& HoldAt(const char* z)
    {
        controller_.replies["29AB"] = z;
        return controller_;
    }
    static size_t Moves(const ScriptedController& c)
    {
        return size_t(std::count_if(c.sent.begin(), c.sent.end(),
                                    [](const std::string& s) { return s.rfind("21AB", 0) == 0; }));
    }
    // The device's close joins the timer a case left running.
    void TearDown() override { qxs::StopKeepZTimer(hold_.Device(), hold_.State()); }
    // The hold switched on at Z 100000 with its usual settings (tolerance 2, speed 1), as a
    // client's "21BC" does; its timer's clock stands still, so only the test's ticks look at Z.
    void Arm()
    {
        const std::string z = controller_.replies["29AB"];
        controller_.replies["29AB"] = "100000,0,1,1";
        hold_.State().clock = [] { return ULONGLONG(1000); };
        ASSERT_EQ(qxs::RunKeepZCommand(hold_.Device(), hold_.State(), "21BC,1,-1,-1,-1,"), S_OK);
        ASSERT_EQ(hold_.State().state, 4);
        ASSERT_EQ(hold_.State().target, 100000);
        controller_.replies["29AB"] = z;
        controller_.queried.clear();
        controller_.asked.clear();
        controller_.pauses.clear();
    }
    // A status page that says Z moves: an armed hold pauses and takes its target again later.
    void ZMoves()
    {
        BYTE page[64] = {};
        page[18] = 0x40;
        hold_.OnStatusPage(page);
        ASSERT_EQ(hold_.State().state, 1);
    }

    ScriptedController controller_;
    qxs::KeepZFeature hold_{controller_, controller_, controller_, controller_, controller_, controller_, controller_, controller_, controller_};
};

TEST_F(KeepZOverAFake, ZMovedSixUnitsIsCorrectedOnceAfterTwoTicks)
{
    HoldAt("100000,0,1,1");
    timerNow = 1000;
    hold_.State().clock = &TimerClock;
    ASSERT_EQ(qxs::RunKeepZCommand(hold_.Device(), hold_.State(), "21BC,1,2,5,3,"), S_OK);
    EXPECT_EQ(hold_.State().state, 4);
    EXPECT_EQ(hold_.State().target, 100000);
    EXPECT_EQ(hold_.State().interval, 2);
    EXPECT_EQ(hold_.State().tolerance, 5);
    EXPECT_EQ(hold_.State().speed, 3);

    controller_.replies["29AB"] = "100006,0,1,1";  // moved behind the server's back
    // Ticks of 2 * 500 + 50 ms of the timer's clock, each once the timer took its deadline from
    // the clock as it stands; the timer posts each, the device's window hands it to the hold, it
    // reads Z, and the second that finds it away corrects it.
    for (size_t tick = 1; tick <= 2; ++tick) {
        Settle();
        timerNow += 1050;
        std::optional<int> step;
        ASSERT_TRUE(WaitFor([&] { return (step = controller_.TakePostedStep()).has_value(); })) << "no tick " << tick;
        const size_t reads = controller_.asked.size();
        hold_.DoDeferredWork(*step);
        EXPECT_GT(controller_.asked.size(), reads) << "tick " << tick << " read no Z";
        EXPECT_EQ(Moves(controller_), tick - 1) << "after tick " << tick;
    }
    EXPECT_EQ(controller_.sent, (std::vector<std::string>{"21AB,100000,3,0"}));
    EXPECT_EQ(hold_.State().state, 4);
    qxs::ClearKeepZ(hold_.State());
}

// Interval 1 is 550 ms of the timer's clock: armed, it posts the check when that much has passed
// since the last one, never before.
TEST_F(KeepZOverAFake, StateFourWithIntervalOnePostsTheCheckEvery550msOfItsClock)
{
    HoldAt("100000,0,1,1");
    timerNow = 1000;
    timerReads = 0;
    hold_.State().clock = &TimerClock;
    ASSERT_EQ(qxs::RunKeepZCommand(hold_.Device(), hold_.State(), "21BC,1,1,-1,-1,"), S_OK);  // on, interval 1
    ASSERT_EQ(hold_.State().state, 4);
    Settle();  // the first deadline is 1550
    for (int n = 0; n < 3; ++n) {
        const ULONGLONG due = 1550 + 550 * ULONGLONG(n);
        timerNow = due - 1;
        Settle();
        EXPECT_EQ(controller_.postedSteps.load(), n) << "posted before " << due;
        timerNow = due;
        ASSERT_TRUE(WaitFor([&] { return controller_.postedSteps.load() == n + 1; })) << "no check at " << due;
        Settle();  // the next deadline is 550 after this one
    }
    qxs::StopKeepZTimer(hold_.Device(), hold_.State());
    EXPECT_EQ(controller_.postedSteps.load(), 3);
    EXPECT_FALSE(hold_.State().thread);
}

// The hold and the recipes over one scripted controller: the hold is refused while something
// else moves Z, a recipe that locked Z among them; a focus hold in force is switched off first.
TEST(KeepZWithItsPeers, TheHoldIsRefusedWhileSomethingElseMovesZ)
{
    ScriptedRecipes r;
    qxs::KeepZDevice& dev = r.keepZ.Device();
    qxs::KeepZState& hold = r.keepZ.State();
    r.c.replies["29AB"] = "100000,0,1,1";
    r.c.statuses["STS:30"] = 1;
    EXPECT_EQ(qxs::RunKeepZCommand(dev, hold, "21BC,1,2,5,3,"), Internal(QXS_ERROR_BUSY));
    r.c.statuses["STS:30"] = 0;
    r.c.images["29AB"] = ImageWith(18, 0x40);
    EXPECT_EQ(qxs::RunKeepZCommand(dev, hold, "21BC,1,2,5,3,"), Internal(QXS_ERROR_BUSY));
    r.c.images.erase("29AB");
    // A recipe that locked Z (accessory 9) and went out.
    ASSERT_TRUE(r.Take("LOCK:0,0,0,0,0,0,0,0,0,1,0"));
    r.Started("26EA,1");
    EXPECT_EQ(qxs::RunKeepZCommand(dev, hold, "21BC,1,2,5,3,"), Internal(QXS_ERROR_BUSY));
    EXPECT_EQ(hold.state, 0);

    // A focus hold in force is switched off first; its failure ends the command.
    ASSERT_TRUE(r.Take("UNLOCK"));
    r.c.images["29B0"] = ImageWith(21, 0x02);
    r.c.onSend = [](const std::string&, const std::string&) { return HRESULT(0x80004005); };
    EXPECT_EQ(qxs::RunKeepZCommand(dev, hold, "21BC,1,2,5,3,"), HRESULT(0x80004005));
    EXPECT_EQ(r.c.sent, (std::vector<std::string>{"21B0,2,0,0"}));
    EXPECT_EQ(hold.state, 0);
}

TEST_F(KeepZOverAFake, ZFiveUnitsAwayIsNeverCorrected)
{
    ScriptedController& dev = HoldAt("100000,0,1,1");
    timerNow = 1000;
    hold_.State().clock = &TimerClock;  // stands still: only the ticks below look at Z
    ASSERT_EQ(qxs::RunKeepZCommand(hold_.Device(), hold_.State(), "21BC,1,2,5,3,"), S_OK);
    dev.replies["29AB"] = "99995,0,1,1";
    for (int tick = 0; tick < 4; ++tick) qxs::KeepZTick(hold_.Device(), hold_.State());
    EXPECT_EQ(Moves(dev), 0u);
    EXPECT_EQ(hold_.State().outOfBand, 0);
    qxs::ClearKeepZ(hold_.State());
    qxs::StopKeepZTimer(hold_.Device(), hold_.State());
}

TEST_F(KeepZOverAFake, AMovingStageOrAFailedReadChangesNothing)
{
    ScriptedController& dev = HoldAt("100050,1,1,1");
    Arm();
    for (int tick = 0; tick < 3; ++tick) qxs::KeepZTick(hold_.Device(), hold_.State());
    EXPECT_EQ(Moves(dev), 0u);
    EXPECT_EQ(hold_.State().outOfBand, 0);

    dev.readFailures["29AB"] = HRESULT(0x80004005);
    ZMoves();
    qxs::KeepZTick(hold_.Device(), hold_.State());
    EXPECT_EQ(hold_.State().state, 4);
    EXPECT_EQ(hold_.State().target, 100000);
}

TEST_F(KeepZOverAFake, TheWaitForTheCorrectionEndsOnAFailedRead)
{
    ScriptedController& dev = HoldAt("100050,0,1,1");
    Arm();
    dev.imageFailures["29AB"] = HRESULT(0x80004005);
    qxs::KeepZTick(hold_.Device(), hold_.State());
    qxs::KeepZTick(hold_.Device(), hold_.State());
    // One look at the move, not a wait that reads on.
    EXPECT_EQ(dev.queried, (std::vector<std::string>{"29AB"}));
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"21AB,100000,1,0"}));
    EXPECT_EQ(hold_.State().state, 4);

    // While "STS:30" is set, two ticks out of the band make no correction.
    dev.sent.clear();
    dev.imageFailures.clear();
    dev.statuses["STS:30"] = 1;
    qxs::KeepZTick(hold_.Device(), hold_.State());
    qxs::KeepZTick(hold_.Device(), hold_.State());
    EXPECT_TRUE(dev.sent.empty());
}

TEST_F(KeepZOverAFake, ACloseCutsTheHoldsWaitsShortAndNothingFollowsThem)
{
    // A correction whose move never ends: one look at it, then the close ends the wait.
    ScriptedController& dev = HoldAt("100050,0,1,1");
    Arm();
    dev.Close();
    dev.images["29AB"] = ImageWith(18, 0x80);
    qxs::KeepZTick(hold_.Device(), hold_.State());
    qxs::KeepZTick(hold_.Device(), hold_.State());
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"21AB,100000,1,0"}));
    EXPECT_EQ(dev.queried, (std::vector<std::string>{"29AB"}));
    EXPECT_EQ(dev.pauses, (std::vector<std::string>{"20 cut"}));

    // A tick before the hold's time: no tick is posted again.
    dev.pauses.clear();
    dev.replies["29AB"] = "100000,0,1,1";
    hold_.State().state = 1;
    hold_.State().timer = GetTickCount() + 600000;
    qxs::KeepZTick(hold_.Device(), hold_.State());
    EXPECT_EQ(dev.pauses, (std::vector<std::string>{"50 cut"}));
    EXPECT_EQ(dev.postedSteps.load(), 0);

    // A hold switched on while the device closes starts no timer, and says so.
    dev.pauses.clear();
    hold_.OnClose();  // the device's close joins the timer and ends the hold
    dev.images.clear();
    EXPECT_EQ(qxs::RunKeepZCommand(hold_.Device(), hold_.State(), "21BC,1,2,5,3,"), Internal(QXS_ERROR_NOTCONNECTED));
    EXPECT_EQ(dev.pauses, (std::vector<std::string>{"50 cut"}));
    EXPECT_EQ(hold_.State().thread, nullptr);
    EXPECT_EQ(hold_.State().state, 0);
}

TEST_F(KeepZOverAFake, TheTargetIsTheFirstZFieldThatACommaCloses)
{
    struct Case {
        const char* reply;
        int target;
    } cases[] = {
        {"123456,0,1,1", 123456},
        {" -250,0,1,1", -250},
        {"99999999999,0,1,1", INT_MAX},  // saturated
        {"123456", 400000},               // no comma: the preset's field stands
        {"", 400000},
        {"x,0,1,1", 0},
    };
    Arm();
    for (const Case& c : cases) {
        HoldAt(c.reply);
        hold_.AfterSucceeded("21AB,1,1,0", "");
        EXPECT_EQ(hold_.State().target, c.target) << c.reply;
    }
    ScriptedController& failed = HoldAt("123456,0,1,1");
    failed.readFailures["29AB"] = HRESULT(0x80004005);
    hold_.AfterSucceeded("21AB,1,1,0", "");
    EXPECT_EQ(hold_.State().target, 400000);
}

TEST_F(KeepZOverAFake, OffSwitchesTheHoldOffAndMinusOneKeepsTheSettings)
{
    ScriptedController& dev = HoldAt("100000,0,1,1");
    ASSERT_EQ(qxs::RunKeepZCommand(hold_.Device(), hold_.State(), "21BC,1,2,5,3,"), S_OK);
    ASSERT_EQ(qxs::RunKeepZCommand(hold_.Device(), hold_.State(), "21BC,1,-1,-1,-1,"), S_OK);
    EXPECT_EQ(hold_.State().interval, 2);
    EXPECT_EQ(hold_.State().tolerance, 5);
    EXPECT_EQ(hold_.State().speed, 3);
    EXPECT_EQ(hold_.State().state, 4);
    ASSERT_EQ(qxs::RunKeepZCommand(hold_.Device(), hold_.State(), "21BC,0,"), S_OK);
    EXPECT_EQ(hold_.State().state, 0);
    ASSERT_EQ(qxs::RunKeepZCommand(hold_.Device(), hold_.State(), "21BC,0,"), S_OK);
    EXPECT_EQ(hold_.State().state, 0);
    EXPECT_TRUE(dev.sent.empty());
    qxs::StopKeepZTimer(hold_.Device(), hold_.State());
}

// The hold follows the status pages the device reads: a move on a page pauses it, Z changed on
// the page while it holds starts a correction, and an objective change takes the page's Z as
// the new target.
class KeepZStatusPage : public InterpreterTest {
protected:
    static qxs::KeepZState& Hold(qxs::CKavroQxDevice& dev) { return dev.FindFeature<qxs::KeepZFeature>()->State(); }
};

TEST_F(KeepZStatusPage, MovesPauseTheHoldAndAnObjectiveChangeTakesTheTargetAgain)
{
    qxs::CKavroQxDevice& d = Scripted();
    qxs::KeepZState& z = Hold(d);
    BYTE page[64] = {0x40};
    auto show = [&] {
        ++page[3];  // every page differs from the last
        qxs::StoreStatusPage(d.Slot(), page);
        d._GetStatus();
    };
    auto ticks = [&] {
        int n = 0;
        MSG msg;
        while (PeekMessageW(&msg, d.m_hWnd, qxs::kDeferredWorkMessage, qxs::kDeferredWorkMessage, PM_REMOVE))
            n += qxs::DeferredWork(msg.wParam) == qxs::DeferredWork::FeatureStep;
        return n;
    };
    show();
    ticks();

    z.state = 4;
    page[18] = 0x40;  // the stage's Z moves
    show();
    EXPECT_EQ(z.state, 1);
    EXPECT_EQ(z.timer, 0u);
    EXPECT_EQ(ticks(), 0);

    page[18] = 0;  // stopped: a tick, and the target is taken no sooner than a second later
    const DWORD before = GetTickCount();
    show();
    EXPECT_EQ(z.state, 1);
    EXPECT_GE(z.timer, before + 1000);
    EXPECT_EQ(ticks(), 1);

    z.state = 4;
    page[43] = 0x10;  // Z moved behind the hold's back
    show();
    EXPECT_EQ(z.state, 3);
    EXPECT_EQ(ticks(), 1);

    z.state = 4;
    z.outOfBand = 1;
    page[6] = 2 << 2;  // the second objective
    page[41] = 0x01, page[42] = 0x86, page[43] = 0xA0;  // Z 100000
    show();
    EXPECT_EQ(z.state, 4);
    EXPECT_EQ(z.target, 100000);
    EXPECT_EQ(z.outOfBand, 0);
    ticks();
}

}  // namespace
