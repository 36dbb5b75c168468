// The recipe engine through the device object against the simulator's recipe runner: the
// recipe state a client reads, the end notification, the round trigger and the abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "framework/errors/error_codes.h"
#include "platform/testing/watchdog.h"
#include "server/codec/packet_codec.h"
#include "server/recipes/recipe_window.h"
#include "server/recipes/deferred_work.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_run.h"
#include "server/recipes/recipe_run_state.h"
#include "server/transport/qx_dummy_binding.h"
#include "tests/server/device/device_core_access.h"
#include "tests/server/log/log_test_support.h"
#include "tests/server/recipes/recipe_access.h"
#include "tests/server/recipes/recipe_fixture.h"

namespace {

using qxs::CKavroQxDevice;

// A wait for a state the recipe reaches: as long as the test may run, so that a slow machine
// only makes it slower and a stuck recipe still fails with its own message.
DWORD StateWaitMs() { return DWORD(kp::testing::WatchdogLimitSec() - 10) * 1000; }

class RecipeEngine : public RecipeDeviceTest {
protected:
    LONG State(CKavroQxDevice& d)
    {
        LONG v = -1;
        EXPECT_EQ(S_OK, GetLong(d, "RECIPE:", &v));
        return v;
    }
    bool PumpUntilState(CKavroQxDevice& d, LONG state, DWORD ms = StateWaitMs())
    {
        return PumpUntil([&] { return State(d) == state; }, ms);
    }
    // Recipe 1: the given lines, one pass.
    void Program(CKavroQxDevice& d, const std::vector<std::string>& lines)
    {
        ASSERT_EQ(S_OK, SendString(d, "04EA,1,0"));
        for (size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(S_OK, SendString(d, "04EA,1," + std::to_string(i + 1) + "," + lines[i])) << lines[i];
        ASSERT_EQ(S_OK, SendString(d, "04EB,1,1"));
    }
    // Registers `window` for the status texts, as a client does.
    void HearTexts(CKavroQxDevice& d, const TextWindow& window)
    {
        ASSERT_EQ(S_OK, SendLong(d, "AddEventWndHandle", LONG(reinterpret_cast<intptr_t>(window.m_hWnd))));
    }
    // Dispatches until `done`, keeping the messages `hold` picks in `held` undelivered, as a thread
    // that has not come to them yet; true when done.
    bool PumpUntilHolding(const std::function<bool(const MSG&)>& hold, std::vector<MSG>& held,
                          const std::function<bool()>& done)
    {
        const DWORD began = GetTickCount();
        while (!done()) {
            if (GetTickCount() - began >= StateWaitMs()) return false;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (hold(msg)) held.push_back(msg);
                else DispatchMessageW(&msg);
            }
            Sleep(5);
        }
        return true;
    }
    // Hands the held messages to their windows again.
    static void Release(std::vector<MSG>& held)
    {
        for (const MSG& msg : held) PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        held.clear();
    }
};

TEST_F(RecipeEngine, StateFollowsStartTriggerReadyTriggerAndEnd)
{
    CKavroQxDevice& d = Simulator();
    std::string limits[3];
    const char* reads[3] = {"1EAD", "1EAE", "1EAB"};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(S_OK, GetString(d, reads[i], &limits[i]));
    TextWindow window;
    HearTexts(d, window);
    Program(d, {"2a,c4,0,0,0", "2a,c3,0,0,0"});
    EXPECT_EQ(0, State(d));
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    EXPECT_EQ(1, State(d));
    ASSERT_TRUE(PumpUntilState(d, 2)) << "no trigger-ready notification";
    ASSERT_EQ(S_OK, SendString(d, "26EF"));
    EXPECT_EQ(1, State(d));
    ASSERT_TRUE(PumpUntilState(d, 0)) << "no end";
    PumpQuiet(200);
    EXPECT_NE(std::find(window.texts.begin(), window.texts.end(), "DEVICE VALUE: RECIPE ABORT START"),
              window.texts.end());
    for (int i = 0; i < 3; ++i) {
        std::string after;
        ASSERT_EQ(S_OK, GetString(d, reads[i], &after));
        EXPECT_EQ(limits[i], after) << reads[i];
    }
    EXPECT_EQ(0, Recipes(d).Engine().limitSaveCount.load());

    // A run that ends in recipe mode leaves its limits open; the next run outside recipe mode
    // reads none of the opened ranges and its end restores the limits of before.
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    ASSERT_EQ(S_OK, SendLong(d, "RecipeMode", 1));
    ASSERT_EQ(S_OK, SendString(d, "26EF"));
    ASSERT_TRUE(PumpUntilState(d, 0));
    EXPECT_EQ(1, Recipes(d).Engine().limitSaveCount.load());
    ASSERT_EQ(S_OK, SendLong(d, "RecipeMode", 0));
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    ASSERT_EQ(S_OK, SendString(d, "26EF"));
    ASSERT_TRUE(PumpUntilState(d, 0));
    EXPECT_EQ(1, Recipes(d).Engine().limitSaveCount.load());
    for (int i = 0; i < 3; ++i) {
        std::string after;
        ASSERT_EQ(S_OK, GetString(d, reads[i], &after));
        EXPECT_EQ(limits[i], after) << reads[i];
    }
}

}  // namespace

namespace {

TEST_F(RecipeEngine, RoundTriggerStartsTheRecipeAndALockedTurretMovesAtUnlock)
{
    CKavroQxDevice& d = Simulator();
    Program(d, {"2a,c4,0,0,0", "2a,c3,0,0,0"});
    ASSERT_EQ(S_OK, SendString(d, "RECIPE RUN:171,1000"));
    ASSERT_EQ(S_OK, SendString(d, "LOCK:1,0,1"));
    // Within one unit of the round value is the round trigger; two units off is dropped.
    int before = Sent(d);
    EXPECT_EQ(S_OK, SendString(d, "21AB,1002,0,0"));
    EXPECT_EQ(before, Sent(d));
    EXPECT_EQ(0, State(d));
    EXPECT_EQ(S_OK, SendString(d, "21AB,1001,0,0"));
    EXPECT_EQ(1, State(d));
    // The running recipe swallows a move of a locked turret and keeps its target.
    before = Sent(d);
    EXPECT_EQ(S_OK, SendString(d, "21A3,4,0,0"));
    EXPECT_EQ(before, Sent(d));
    ASSERT_TRUE(PumpUntilState(d, 2));
    ASSERT_EQ(S_OK, SendString(d, "26EF"));
    ASSERT_TRUE(PumpUntilState(d, 0));
    LONG overlapped = -1;
    before = Sent(d);
    ASSERT_EQ(S_OK, SendString(d, "UNLOCK"));
    EXPECT_EQ(before + 1, Sent(d));
    EXPECT_EQ(S_OK, Itf(d)->get_Overlapped(&overlapped));
    EXPECT_EQ(0, overlapped);
    const std::vector<std::string> sent = SentTexts();
    auto start = std::find(sent.begin(), sent.end(), "26EA,1");
    ASSERT_NE(start, sent.end());
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "21AB,1001,0,0"), sent.end());
    EXPECT_EQ(sent.back(), "21A3,4,0,0");
}

}  // namespace

namespace {

const std::vector<std::string> kThreeMarksThenPause = {"2a,c3,0,0,0", "2a,c3,0,0,0", "2a,c3,0,0,0", "2a,c4,0,0,0"};

size_t IndexOf(const std::vector<std::string>& texts, const std::string& text, size_t from = 0)
{
    auto it = std::find(texts.begin() + std::min(from, texts.size()), texts.end(), text);
    return it == texts.end() ? std::string::npos : size_t(it - texts.begin());
}

TEST_F(RecipeEngine, AbortRunsIntoABlankedLineAndRestoresIt)
{
    CKavroQxDevice& d = Simulator();
    std::vector<std::string> lines = kThreeMarksThenPause;
    lines.push_back("2a,c3,0,0,0");
    lines.push_back("2a,c3,0,0,0");
    Program(d, lines);
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    ASSERT_EQ(3, Recipes(d).State().currentLine.load());
    ASSERT_EQ(S_OK, SendString(d, "26EB,1"));
    ASSERT_TRUE(PumpUntilState(d, 0));
    PumpQuiet(300);
    std::string line5;
    ASSERT_EQ(S_OK, GetString(d, "0CEA,1,5", &line5));
    EXPECT_EQ(line5, "2A,c3,0,0,0");
    const std::vector<std::string> sent = SentTexts();
    const size_t read = IndexOf(sent, "0CEA,1,5");
    ASSERT_NE(read, std::string::npos);
    const size_t blank = IndexOf(sent, "04EA,1,5,0,0", read);
    ASSERT_NE(blank, std::string::npos);
    const size_t trigger = IndexOf(sent, "26EF", blank);
    ASSERT_NE(trigger, std::string::npos);
    // A resume made of an abort skips the focus hold's check before a resume: nothing in between.
    EXPECT_EQ(trigger, blank + 1);
    // The run ends at the blanked line; the restore follows the trigger.
    EXPECT_NE(IndexOf(sent, "04EA,1,5,2A,c3,0,0,0", trigger), std::string::npos);
}

// The window that sends the client's posted abort is this thread's: the run ends at the blanked
// line, and the server reads that end, before the posted abort goes out.
TEST_F(RecipeEngine, AbortedRunEndsAtTheBlankedLineAndTheLineComesBack)
{
    CKavroQxDevice& d = Simulator();
    ASSERT_EQ(S_OK, SendString(d, "21A3,2,0,0"));
    std::string turret;
    ASSERT_TRUE(PumpUntil([&] { return GetString(d, "29A3", &turret) == S_OK && turret.rfind("2,", 0) == 0; }, 10000))
        << turret;
    // A progress mark, a pause, and two turret lines the abort must keep from running.
    Program(d, {"2a,c3,0,0,0", "2a,c4,0,0,0", "21,a3,4,0,0", "21,a3,5,0,0"});
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    ASSERT_EQ(1, Recipes(d).State().currentLine.load());
    ASSERT_EQ(S_OK, SendString(d, "26EB,1"));
    // The window serves everything but the commands it defers (the client's abort among them)
    // until the end is read; reads come across the end notification.
    std::vector<MSG> deferred;
    const DWORD began = GetTickCount();
    while (State(d) != 0 && GetTickCount() - began < StateWaitMs()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == qxs::kDeferredWorkMessage && msg.wParam == WPARAM(qxs::DeferredWork::SendCommand))
                deferred.push_back(msg);
            else
                DispatchMessageW(&msg);
        }
        GetString(d, "29A3", &turret);
        Sleep(5);
    }
    for (const MSG& msg : deferred) PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    ASSERT_EQ(0, State(d)) << "no end";
    EXPECT_FALSE(deferred.empty()) << "the client's abort went out before the end";
    ASSERT_EQ(S_OK, GetString(d, "29A3", &turret));
    EXPECT_EQ(0u, turret.rfind("2,", 0)) << "a turret line past the blank ran: " << turret;
    std::string line3;
    ASSERT_TRUE(PumpUntil([&] { return GetString(d, "0CEA,1,3", &line3) == S_OK; }, 10000)) << "line 3 stays blank";
    EXPECT_EQ("21,a3,4,0,0", line3);
}

// Turns the blank an abort writes into one more step on its way to the simulator: a running
// recipe refuses that write, as a controller that refuses the blank does. Removed at the end.
class BlankRefusedOnTheWay {
public:
    BlankRefusedOnTheWay()
    {
        const qxs::Packet blank = Encoded("04EA,1,5,0,0");
        const qxs::Packet step = Encoded("04EA,1,5,2a,ce,0,0,0");
        qxs::SetQxDummySendHook([blank, step](BYTE* packet) {
            // Compared and replaced from the length word on: the sequence is the packet's own.
            if (!std::equal(blank.begin() + qxs::kLengthOffset, blank.begin() + qxs::kChecksumOffset,
                            packet + qxs::kLengthOffset))
                return;
            qxs::Packet out;
            std::copy(packet, packet + out.size(), out.begin());
            std::copy(step.begin() + qxs::kLengthOffset, step.begin() + qxs::kChecksumOffset,
                      out.begin() + qxs::kLengthOffset);
            const WORD sum = qxs::PacketChecksum(out);
            out[qxs::kChecksumOffset] = BYTE(sum >> 8);
            out[qxs::kChecksumOffset + 1] = BYTE(sum);
            std::copy(out.begin(), out.end(), packet);
        });
    }
    ~BlankRefusedOnTheWay() { qxs::SetQxDummySendHook(nullptr); }
    BlankRefusedOnTheWay(const BlankRefusedOnTheWay&) = delete;
    BlankRefusedOnTheWay& operator=(const BlankRefusedOnTheWay&) = delete;

private:
    static qxs::Packet Encoded(const char* command)
    {
        qxs::PacketCodec codec;
        codec.BuildPacketHeader(0, 0, 0);
        EXPECT_EQ(qxs::ENCODE_OK, codec.EncodeCommand(command));
        return codec.CommandPacket();
    }
};

// The abort never fails on its own account: with the blank refused, the trigger goes out
// with its abort mark, and the run ends at its next pause; no line past it runs.
TEST_F(RecipeEngine, ARefusedBlankStillAbortsAndTheRunEndsAtItsNextPause)
{
    BlankRefusedOnTheWay refusal;
    CKavroQxDevice& d = Simulator();
    ASSERT_EQ(S_OK, SendString(d, "21A3,2,0,0"));
    std::string turret;
    ASSERT_TRUE(PumpUntil([&] { return GetString(d, "29A3", &turret) == S_OK && turret.rfind("2,", 0) == 0; }, 10000))
        << turret;
    std::vector<std::string> lines = kThreeMarksThenPause;
    lines.insert(lines.end(), {"2a,c3,0,0,0", "2a,c4,0,0,0", "21,a3,4,0,0"});
    Program(d, lines);
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    EXPECT_EQ(S_OK, SendString(d, "26EB,1"));
    ASSERT_TRUE(PumpUntilState(d, 0)) << "the run went on";
    PumpQuiet(300);
    ASSERT_EQ(S_OK, GetString(d, "29A3", &turret));
    EXPECT_EQ(0u, turret.rfind("2,", 0)) << "the line past the next pause ran: " << turret;
    std::string line5;
    ASSERT_EQ(S_OK, GetString(d, "0CEA,1,5", &line5));
    EXPECT_EQ("2A,c3,0,0,0", line5);
    const std::vector<std::string> sent = SentTexts();
    const size_t refused = IndexOf(sent, "04EA,1,5,0,0");
    ASSERT_NE(refused, std::string::npos);
    const size_t trigger = IndexOf(sent, "26EF", refused);
    ASSERT_NE(trigger, std::string::npos) << "no trigger after the refused blank";
    EXPECT_NE(IndexOf(sent, "26EB,1", trigger), std::string::npos) << "no abort after the trigger";
    EXPECT_EQ(IndexOf(sent, "04EA,1,5,2A,c3,0,0,0", refused), std::string::npos) << "a line never blanked was restored";
}

TEST_F(RecipeEngine, AbortWithoutTheLineDataGoesOutAsItCame)
{
    CKavroQxDevice& d = Simulator();
    Program(d, kThreeMarksThenPause);  // line 5 is empty: its read is refused
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    ASSERT_EQ(S_OK, SendString(d, "26EB,1"));
    EXPECT_EQ(0, State(d));
    PumpQuiet(300);
    const std::vector<std::string> sent = SentTexts();
    const size_t read = IndexOf(sent, "0CEA,1,5");
    ASSERT_NE(read, std::string::npos);
    EXPECT_EQ(sent[read + 1], "26EB,1");
    EXPECT_EQ(IndexOf(sent, "04EA,1,5,0,0"), std::string::npos);
    for (const std::string& s : sent) {
        if (!s.empty()) {
            EXPECT_NE(s.back(), ',') << s;
        }
    }
}

// The status thread keeps its page only when it hears of a change: on a busy machine the
// trigger-ready notification can come first. The abort asks the controller, not that page.
TEST_F(RecipeEngine, AnAbortGoesOutWhileTheKeptPageStillPredatesTheStart)
{
    CKavroQxDevice& d = Simulator();
    Program(d, kThreeMarksThenPause);
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    // Written: every read of the simulator's page also takes it as this page, and a client's read
    // that meets the notification while the status changes wait comes before the simulator's page
    // shows the run.
    std::memset(qxs::DeviceCoreAccess::CheckPage(d), 0, 64);
    qxs::DeviceCoreAccess::CheckPage(d)[0] = 0x40;  // a page of before the start: no recipe runs
    ASSERT_EQ(S_OK, SendString(d, "26EB,1"));
    EXPECT_EQ(0, State(d));
    const std::vector<std::string> sent = SentTexts();
    EXPECT_NE(IndexOf(sent, "26EB,1", IndexOf(sent, "26EA,1")), std::string::npos);
}

// A start the controller refuses is answered after the call, and until a read takes that answer
// the server counts a run the controller does not have. An abort then finds no run on the
// controller and still ends the server's.
TEST_F(RecipeEngine, AnAbortEndsARunOnlyTheServerCounts)
{
    CKavroQxDevice& d = Simulator();
    // Recipe 0 is none: the controller refuses the start in a reply that nothing reads while
    // this thread dispatches no message, so the server counts the run until the abort.
    ASSERT_EQ(S_OK, SendString(d, "26EA,0"));
    ASSERT_EQ(1, State(d));
    ASSERT_EQ(S_OK, SendString(d, "26EB"));
    EXPECT_EQ(0, State(d));
    const std::vector<std::string> sent = SentTexts();
    EXPECT_NE(IndexOf(sent, "26EA,0"), std::string::npos);
    EXPECT_EQ(IndexOf(sent, "26EB"), std::string::npos);
}

TEST_F(RecipeEngine, ReleasingTheDeviceMidRunAbortsWithTheStartArgument)
{
    CKavroQxDevice& d = Simulator();
    Program(d, kThreeMarksThenPause);
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    held_.clear();
    Itf(d)->Release();
    const std::vector<std::string> sent = SentTexts();
    const size_t start = IndexOf(sent, "26EA,1");
    EXPECT_NE(IndexOf(sent, "26EB,1", start), std::string::npos);
}

}  // namespace

namespace {

TEST_F(RecipeEngine, ResumeCommandsWhileLocked)
{
    CKavroQxDevice& d = Simulator();
    Program(d, {"2a,c4,0,0,0", "2a,c3,0,0,0", "2a,c4,0,0,0", "2a,c3,0,0,0"});
    ASSERT_EQ(S_OK, SendString(d, "RECIPE RESUME:171,2000"));
    ASSERT_EQ(S_OK, SendString(d, "LOCK:1,0,1"));
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    // The resume command is dropped; the resume loop sends the trigger after a focus-hold read.
    EXPECT_EQ(S_OK, SendString(d, "21AB,2000,0,0"));
    // The recipe went on: it waits at its second trigger point after line 2.
    ASSERT_TRUE(PumpUntil([&] { return Recipes(d).State().currentLine == 2 && State(d) == 2; }, StateWaitMs()));
    // Another value to the resume accessory waits for a notification, 30 rounds at most (the
    // rounds its log counts: how long they take is the machine's).
    EXPECT_EQ(S_OK, SendString(d, "21AB,2500,0,0"));
    EXPECT_EQ(S_OK, SendString(d, "UNLOCK"));
    ASSERT_EQ(S_OK, SendString(d, "26EF"));
    ASSERT_TRUE(PumpUntilState(d, 0));
    const std::vector<std::string> sent = SentTexts();
    const std::vector<std::string> rounds = logtest::Containing(logtest::MicroscopeLines(), "010F_CHECK:: COUNT [");
    EXPECT_FALSE(rounds.empty()) << "no wait for a notification";
    for (const std::string& r : rounds) {
        EXPECT_LT(std::atoi(r.c_str() + r.find("COUNT [") + 7), 30) << r;
    }
    EXPECT_EQ(IndexOf(sent, "21AB,2000,0,0"), std::string::npos);
    EXPECT_EQ(IndexOf(sent, "21AB,2500,0,0"), std::string::npos);
    const size_t started = IndexOf(sent, "26EA,1");
    const size_t trigger = IndexOf(sent, "26EF", started);
    ASSERT_NE(trigger, std::string::npos);
    EXPECT_EQ(sent[trigger - 1], "29B0");
}

TEST_F(RecipeEngine, TriggerReadyOnTheRelativeZLineResumesWithoutAClientCommand)
{
    CKavroQxDevice& d = Simulator();
    Program(d, {"2a,c3,0,0,0", "2a,c4,0,0,0", "2a,c3,0,0,0"});
    ASSERT_EQ(S_OK, SendLong(d, "RecipeRelativeZ_Line", 2));
    ASSERT_EQ(S_OK, SendString(d, "LOCK:0"));
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 0));
    const std::vector<std::string> sent = SentTexts();
    EXPECT_NE(IndexOf(sent, "26EF", IndexOf(sent, "26EA,1")), std::string::npos);
}

}  // namespace

namespace {

TEST_F(RecipeEngine, RecipeModeReportsTheEndToTheRecipeWindowOnce)
{
    CKavroQxDevice& d = Simulator();
    TextWindow window;
    // A Z move keeps the run going for a while between its two marks.
    Program(d, {"2a,c3,0,0,0", "21,ab,150000,0,0", "2a,c0,0,0,0", "2a,c3,0,0,0"});
    ASSERT_EQ(S_OK, SendLong(d, "RecipeMode", 1));
    ASSERT_EQ(S_OK, SendLong(d, "RecipeWinHandle", LONG(reinterpret_cast<intptr_t>(window.m_hWnd))));
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 0));
    // The send is on this thread, so at state 0 the count is final. The window hears of the
    // end only when a page shows the run stopped before the end notification is read; a main
    // thread held off the processor may read the notification first and send nothing.
    int ends = 0;
    for (const std::string& text : window.texts) ends += text.rfind("RECIPE UPDATE 0100 ", 0) == 0 ? 1 : 0;
    EXPECT_LE(ends, 1);
    if (ends == 0) std::printf("note: the end notification was read before a page showed the run stopped\n");
    qxs::RecipeWindow() = nullptr;
}

}  // namespace

namespace {

TEST_F(RecipeEngine, AHungRecipeWindowDelaysTheEndByTheSendBoundAtMost)
{
    CKavroQxDevice& d = Simulator();
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> hungHandle{nullptr};
    // The window hangs until the run has ended: a run that waited for the window would never end.
    std::thread hung([&] {
        TextWindow w;
        hungHandle = w.m_hWnd;
        WaitForSingleObject(release, INFINITE);
    });
    while (!hungHandle) Sleep(1);
    Program(d, {"2a,c3,0,0,0", "21,ab,150000,0,0", "2a,c0,0,0,0", "2a,c3,0,0,0"});
    ASSERT_EQ(S_OK, SendLong(d, "RecipeMode", 1));
    ASSERT_EQ(S_OK, SendLong(d, "RecipeWinHandle", LONG(reinterpret_cast<intptr_t>(hungHandle.load()))));
    const bool started = SendString(d, "26EA,1") == S_OK;
    // The end goes to the window from this thread before the state reads 0, so at state 0 the
    // send's own bound has given up on the window if it was sent anything (a busy machine may
    // read the end notification before a page shows the run stopped, and then nothing is sent).
    const bool ended = started && PumpUntilState(d, 0);
    SetEvent(release);
    hung.join();
    CloseHandle(release);
    ASSERT_TRUE(started);
    EXPECT_TRUE(ended) << "the run waited for the hung window";
    if (qxs::RecipeWindow() != nullptr) std::printf("note: the end notification came first; nothing was sent\n");
}

}  // namespace

namespace {

class RefusedRecipeStart : public RecipeEngine {
protected:
    // The stage and Z limits and the Z position, as the controller reports them.
    std::vector<std::string> Limits(CKavroQxDevice& d)
    {
        std::vector<std::string> texts;
        for (const char* read : {"1EAD", "1EAE", "1EAB", "29AB"}) {
            std::string text;
            EXPECT_EQ(S_OK, GetString(d, read, &text)) << read;
            texts.push_back(text);
        }
        return texts;
    }
    // The refusal comes in with the start's call when a read within it meets the refusal, else
    // with the next read: read until no recipe runs.
    bool ReadUntilIdle(CKavroQxDevice& d)
    {
        return PumpUntil(
            [&] {
                std::string version;
                GetString(d, "0801", &version);
                return State(d) == 0;
            },
            10000);
    }
    static bool Saw(const TextWindow& window, const char* text)
    {
        return std::find(window.texts.begin(), window.texts.end(), text) != window.texts.end();
    }
};

TEST_F(RefusedRecipeStart, NoRecipeRunsAndLimitsAndZStayAsTheyWere)
{
    CKavroQxDevice& d = Simulator();
    ASSERT_EQ(S_OK, SendLong(d, "RecipeRelativeZ_Line", 2));  // a run would come back to its Z
    const std::vector<std::string> before = Limits(d);
    int refusedInTheCall = 0;
    // Outside the controller's recipes 1 to 20, and no number at all.
    for (const char* start : {"26EA,21", "26EA", "26EA,0"}) {
        const HRESULT hr = SendString(d, start);
        if (FAILED(hr)) {
            ++refusedInTheCall;
            EXPECT_EQ(0, State(d)) << start;
        }
        EXPECT_TRUE(ReadUntilIdle(d)) << start;
        EXPECT_EQ(0, Recipes(d).State().lockFlag.load()) << start;
        EXPECT_EQ(0, Recipes(d).Engine().limitSaveCount.load()) << start;
        EXPECT_EQ(before, Limits(d)) << start;
    }
    std::printf("refused within the call: %d of 3\n", refusedInTheCall);

    // A start the controller takes still runs.
    Program(d, {"2a,c3,0,0,0"});
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    EXPECT_TRUE(PumpUntilState(d, 0));
}

TEST_F(RefusedRecipeStart, ARefusalReadAfterTheCallEndsTheRunForEveryClient)
{
    CKavroQxDevice& d = Simulator();
    TextWindow window;
    HearTexts(d, window);
    Program(d, {"2a,c4,0,0,0", "2a,c3,0,0,0"});
    const std::vector<std::string> before = Limits(d);
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_EQ(1, State(d));
    // As a controller would that refused the start after its call had ended.
    d.FindFeature<qxs::RecipeFeature>()->OnRefusal(0xEA, 7);
    EXPECT_EQ(0, State(d));
    EXPECT_TRUE(PumpUntil([&] { return Saw(window, "DEVICE VALUE: RECIPE ABORT START"); }, StateWaitMs()));
    EXPECT_EQ(0, Recipes(d).Engine().limitSaveCount.load());
    // Refusals of the other recipe commands leave the state alone.
    d.FindFeature<qxs::RecipeFeature>()->OnRefusal(0xEF, 8);
    EXPECT_EQ(0, State(d));
    ASSERT_EQ(S_OK, SendString(d, "26EB,1"));
    PumpQuiet(300);
    EXPECT_EQ(before, Limits(d));
}

// The status change that reads a run's end may never come: a short run can start and end
// between two pages the simulator raises.
class NoStatusChangeReads final : public qxs::DeviceFeature, public qxs::StatusPageTaker {
public:
    explicit NoStatusChangeReads(CKavroQxDevice& d) : dev_(d) {}
    // Takes a run's pages before the recipes see them.
    bool TakeStatusPage(const BYTE*, qxs::PageBytes*) override
    {
        return on && qxs::IsRecipeRunning(dev_.FindFeature<qxs::RecipeFeature>());
    }
    bool on = false;

private:
    CKavroQxDevice& dev_;
};

TEST_F(RecipeEngine, AStartHeldDuringARunGoesOutOnceTheRestartLoopReadsTheEnd)
{
    qxs::SetDeviceServicesFactory([](CKavroQxDevice& device) {
        qxs::DeviceServices services = TestDeviceServices(device);
        services.features.insert(services.features.begin(), std::make_unique<NoStatusChangeReads>(device));
        return services;
    });
    CKavroQxDevice& d = Simulator();
    qxs::SetDeviceServicesFactory(TestDeviceServices);
    NoStatusChangeReads& noReads = *d.FindFeature<NoStatusChangeReads>();
    noReads.on = true;
    Program(d, {"2a,c3,0,0,0"});
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_EQ(1, State(d));
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));  // held back for the restart loop
    ASSERT_EQ(0, Recipes(d).State().resumeStop.load());
    // Nothing but the loop talks to the controller now: the loop itself must see the end.
    EXPECT_TRUE(PumpUntil([&] { return Recipes(d).State().resumeStop == 1; }, 20000)) << "the loop did not end";
    noReads.on = false;
    const std::vector<std::string> sent = SentTexts();
    EXPECT_EQ(2, std::count(sent.begin(), sent.end(), "26EA,1"));
    EXPECT_TRUE(logtest::Containing(logtest::MicroscopeLines(), "Restart Loop Abandoned").empty());
}

TEST_F(RefusedRecipeStart, ARestartWaitingForARunThatNeverEndsGivesUpAtItsBound)
{
    CKavroQxDevice& d = Simulator();
    // A run that waits at its trigger point: the controller does not end it.
    Program(d, {"2a,c4,0,0,0", "2a,c3,0,0,0"});
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    // The loop's steps are 50 ms apart at least: from none, its bound would take a minute.
    Recipes(d).Marks().restartLoopSteps = qxs::kRestartLoopStepLimit - 3;
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));  // held back for the restart loop
    EXPECT_EQ(0, Recipes(d).State().resumeStop.load());
    EXPECT_TRUE(PumpUntil([&] { return Recipes(d).State().resumeStop == 1; }, 20000)) << "the loop did not end";
    EXPECT_EQ(0, Recipes(d).Marks().restartLoopSteps);
    // Once the run has ended, a loop still going would send its restart.
    ASSERT_EQ(S_OK, SendString(d, "26EB,1"));
    ASSERT_TRUE(PumpUntilState(d, 0));
    PumpQuiet(200);
    const std::vector<std::string> sent = SentTexts();
    EXPECT_EQ(1, std::count(sent.begin(), sent.end(), "26EA,1"));  // no restart went out
    EXPECT_EQ(1u, logtest::Containing(logtest::MicroscopeLines(), "Restart Loop Abandoned").size());
}

}  // namespace

namespace {

TEST_F(RecipeEngine, AReopenedPortForgetsTheTurretTargetsAndTheKeptLineCount)
{
    CKavroQxDevice& d = Simulator();
    std::vector<std::string> lines = kThreeMarksThenPause;
    lines.push_back("2a,c3,0,0,0");
    Program(d, lines);
    ASSERT_EQ(S_OK, SendString(d, "LOCK:1,0,1"));
    // Outside a run a move of a locked turret goes out and leaves its target for "UNLOCK".
    SendString(d, "21A3,4,0,0");
    // An abort's restore of its blanked line keeps the line count; the close comes first.
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2));
    ASSERT_EQ(S_OK, SendString(d, "26EB,1"));
    std::vector<MSG> held;
    const auto restore = [](const MSG& msg) {
        return msg.message == qxs::kDeferredWorkMessage && msg.wParam == WPARAM(qxs::DeferredWork::SendCommand) &&
               reinterpret_cast<const std::string*>(msg.lParam)->rfind("04EA,1,5,", 0) == 0;
    };
    ASSERT_TRUE(PumpUntilHolding(restore, held, [&] { return !held.empty(); })) << "no restore was posted";
    d.ClosePort();
    ASSERT_EQ(1, d.OpenPort());
    ASSERT_EQ(S_OK, SendString(d, "04EA,1,7,2a,c3,0,0,0"));
    EXPECT_EQ(7, Recipes(d).State().lineCount.load());
    ASSERT_EQ(S_OK, SendString(d, "UNLOCK"));
    Release(held);
    PumpQuiet(200);
    const std::vector<std::string> sent = SentTexts();
    EXPECT_EQ(1, std::count(sent.begin(), sent.end(), "21A3,4,0,0"));  // not replayed
}

TEST_F(RecipeEngine, TheResetTextCarriesTheFocusHoldStatusAPageShowed)
{
    CKavroQxDevice& d = Simulator();
    SelectObjective(d, 3);  // a focus-hold objective
    TextWindow window;
    HearTexts(d, window);
    Program(d, {"2a,c4,0,0,0", "2a,c3,0,0,0"});
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    ASSERT_TRUE(PumpUntilState(d, 2)) << "no trigger-ready notification";
    // The focus hold is switched on while the run waits; the pages show it searching or holding.
    ASSERT_EQ(S_OK, SendString(d, "21B0,1,0,0"));
    ASSERT_TRUE(PumpUntil([&] { return (d.KeptPage()[21] >> 4) == 4 || (d.KeptPage()[21] >> 4) == 5; }, 20000))
        << "no page with the hold on";
    const int seen = d.KeptPage()[21] >> 4;
    ASSERT_EQ(S_OK, SendString(d, "26EF"));
    PumpQuiet(200);
    const std::string prefix = "DEVICE VALUE: RECIPE RESET START ";
    auto reset = std::find_if(window.texts.begin(), window.texts.end(),
                              [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
    ASSERT_NE(reset, window.texts.end());
    EXPECT_EQ(reset->substr(reset->rfind(' ') + 1), std::to_string(seen)) << *reset;
}

}  // namespace

namespace {

// A command whose values come apart from its head means what the joined command means to every
// recipe step: the recipe lines, the repeats kept for the shutter, the turret targets and the run
// trigger.
class RecipeValuesApart : public RecipeEngine, public ::testing::WithParamInterface<bool> {
protected:
    HRESULT Send(CKavroQxDevice& d, const std::string& head, const std::string& values)
    {
        return GetParam() ? SendString(d, head, values) : SendString(d, head + "," + values);
    }
};

TEST_P(RecipeValuesApart, MeanWhatTheJoinedCommandMeans)
{
    CKavroQxDevice& d = Simulator();
    ASSERT_EQ(S_OK, Send(d, "04EA", "1,3,21,ab,100,0"));
    EXPECT_EQ(Recipes(d).State().lineCount, 3);
    EXPECT_EQ(Recipes(d).Engine().resumeZCount, 1);
    EXPECT_EQ(Recipes(d).Engine().resumeZ[0], 100);

    ASSERT_EQ(S_OK, Send(d, "04EB", "1,5"));
    EXPECT_EQ(Recipes(d).State().shutterValue, 5);

    ASSERT_EQ(S_OK, SendString(d, "LOCK:1,0,1"));
    Send(d, "21A3", "4,0,0");
    EXPECT_EQ(Recipes(d).Engine().resumeTargets[0], 4);

    // The nosepiece's RUN entry: the move starts recipe 1 instead.
    ASSERT_EQ(S_OK, SendString(d, "RECIPE RUN:163,2"));
    Send(d, "21A3", "2,0,0");
    const std::vector<std::string> sent = SentTexts();
    EXPECT_EQ(IndexOf(sent, "21A3,2,0,0"), std::string::npos);
    EXPECT_NE(IndexOf(sent, "26EA,1"), std::string::npos);
    EXPECT_EQ(IndexOf(sent, "26EA,1,2,0,0"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SplitAndJoined, RecipeValuesApart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Apart" : "Joined"; });

}  // namespace
