/*
 * Stores recipes, starts them and lets the runner work through them in counted cycles on a fake
 * clock. Command 0x26 starts (0xEA), stops (0xEB) and resumes (0xEF) a run. What a run reports
 * comes as notifications, which NoteCodes lists from the start of the test: 0x010F for a progress
 * mark, 0x010E for a pause and 0x0100 for the end. Steps, repeats and points are stored before the
 * start, because a running recipe refuses changes with error 6, apart from the blanking of a line
 * ahead.
 */
#include <gtest/gtest.h>

#include "tests/simulator/recipes/recipe_session.h"

namespace {

using Codes = std::vector<uint16_t>;

TEST_F(RecipeSession, RunsItsStepsTheGivenTimesThenSendsOneEnd) {
    Step(1, 1, 0x2AC3);
    Step(1, 2, 0x2ACE);
    Step(1, 3, 0x2AC3);
    Repeats(1, 2);
    EXPECT_EQ(ErrorIndex(Call(Request(0x26, 0xEA, {1}))), -1);
    RunCycles(3);
    // Two passes with two marks each give four, and the step 0x2ACE between them reports nothing.
    // The end is sent once for the whole run, not per pass.
    EXPECT_EQ(NoteCodes(), (Codes{0x010F, 0x010F, 0x010F, 0x010F, 0x0100}));
    // The end as the server reads it: 64 bytes, the fixed header and the check word.
    const Packet& end = notes.back();
    EXPECT_EQ(Word(end, 0), 0x0100);
    EXPECT_EQ(Word(end, 2), 0x3000);
    EXPECT_EQ(Word(end, 4), 0x3010);
    EXPECT_EQ(Word(end, 8), 2);
    EXPECT_EQ(end[10], 0x66);
    EXPECT_EQ(end[11], 0xEA);
    EXPECT_EQ(Word(end, 62), CheckWord(end));
    // A progress mark tells the repeats left - 1 and the step.
    EXPECT_EQ(Word(notes[0], 16), 1);
    EXPECT_EQ(Word(notes[0], 18), 1);
    EXPECT_EQ(Word(notes[1], 18), 3);
    EXPECT_EQ(engine->Recipes().run.recipe, 0);
}

TEST_F(RecipeSession, StatusByteFiveShowsTheRunAndAWaitingNotification) {
    Step(3, 1, 0x2AC4);
    EXPECT_EQ(ErrorIndex(Call(Request(0x26, 0xEA, {3}))), -1);
    RunCycles(1);
    engine->BuildStatusPage();
    Packet page{};
    engine->CopyLivePage(page.data());
    // 0x80 says that a notification waits, 0x40 that a recipe runs, and the low bits hold its
    // number, 3.
    EXPECT_EQ(page[5], 0x80 | 0x40 | 3);
    // This reads the waiting notification; the page has to be built again before it shows the
    // change.
    EXPECT_EQ(NoteCodes(), (Codes{0x010E}));
    engine->BuildStatusPage();
    engine->CopyLivePage(page.data());
    EXPECT_EQ(page[5], 0x40 | 3) << "the pending bit ends once the notification was read";
}

TEST_F(RecipeSession, LoopBackEndsThePassAndCountsARepeat) {
    Step(1, 1, 0x2AC3);
    // 0x2ACF goes back to the first step, which makes step 2 the end of each pass.
    Step(1, 2, 0x2ACF);
    Step(1, 3, 0x2AC3);  // never reached
    Repeats(1, 3);
    Send(Request(0x26, 0xEA, {1}));
    RunCycles(5);
    EXPECT_EQ(NoteCodes(), (Codes{0x010F, 0x010F, 0x010F, 0x0100}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Word(notes[i], 18), 1);
}

TEST_F(RecipeSession, PauseHoldsTheRunUntilResume) {
    Step(1, 1, 0x2AC4);
    Step(1, 2, 0x2AC3);
    EXPECT_EQ(ErrorIndex(Call(Request(0x26, 0xEF))), 8) << "resume without a pause";
    Send(Request(0x26, 0xEA, {1}));
    RunCycles(10);
    EXPECT_EQ(NoteCodes(), (Codes{0x010E}));
    EXPECT_EQ(Word(notes[0], 18), 1) << "the pause step";
    // A change while running is refused and changes nothing.
    EXPECT_EQ(ErrorIndex(Call(Request(0x04, 0xEB, {1, 5}))), 6);
    EXPECT_EQ(ErrorIndex(Call(Request(0x26, 0xEA, {1}))), 6);
    // Recipe 1 has its repeat setting in repeatCount[0]. It is still 0, so the refused 5 was not
    // stored.
    EXPECT_EQ(engine->Recipes().repeatCount[0], 0);
    EXPECT_EQ(ErrorIndex(Call(Request(0x26, 0xEF))), -1);
    RunCycles(1);
    EXPECT_EQ(NoteCodes(), (Codes{0x010E, 0x010F, 0x0100}));
}

// An abort blanks a line ahead of a run (key 0) and lets the run end there: the blank is taken
// while the run goes on, the steps from that line on never run, and no repeat follows.
TEST_F(RecipeSession, ALineBlankedDuringTheRunEndsTheRunThere) {
    Step(1, 1, 0x2AC3);
    Step(1, 2, 0x2AC4);
    // Would move X to 5000 if it ran; the position and the axis are checked further down to show
    // that it did not.
    Step(1, 3, 0x21AD, 5000, 1);
    Step(1, 4, 0x2AC3);
    Repeats(1, 2);
    const int32_t x = data->XDrive.PositionStatus;
    Send(Request(0x26, 0xEA, {1}));
    // Ten cycles still end at the pause in step 2, so step 3 lies ahead of the run when it is
    // blanked.
    RunCycles(10);
    ASSERT_EQ(NoteCodes(), (Codes{0x010F, 0x010E}));
    // Any other change of a running recipe is still refused.
    EXPECT_EQ(ErrorIndex(Call(Request(0x04, 0xEA, {1, 3, 0x2ACE, 0, 0, 0, 0}))), 6);
    const Packet blank = Call(Request(0x04, 0xEA, {1, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ErrorIndex(blank), -1);
    EXPECT_EQ(Word(blank, 8), 0) << "a stored step answers no payload";
    EXPECT_EQ(Word(Call(Request(0x0C, 0xEA, {1, 3})), 14), 0x0105) << "the line reads back empty";
    EXPECT_EQ(ErrorIndex(Call(Request(0x26, 0xEF))), -1);
    RunCycles(10);
    // Repeats is 2, but only one progress mark arrives: meeting the blank ends the run, not just
    // the pass.
    EXPECT_EQ(NoteCodes(), (Codes{0x010F, 0x010E, 0x0100}));
    EXPECT_EQ(data->XDrive.PositionStatus, x);
    EXPECT_EQ(engine->Axis(kAxisX).durationMs, 0) << "no X move was started";
    EXPECT_EQ(engine->Recipes().run.recipe, 0);
    // Once the run has ended the line takes its step back.
    Step(1, 3, 0x21AD, 5000, 1);
    EXPECT_EQ(Word(Call(Request(0x0C, 0xEA, {1, 3})), 14), 0x21AD);
}

TEST_F(RecipeSession, FocusWaitHoldsUntilTheFocusIsHeld) {
    Step(1, 1, 0x2AC2);
    Step(1, 2, 0x2AC3);
    // With 2 the focus does not count as held and with 5 it does, so step 2 cannot run before the
    // change to 5.
    data->Lyra.MeetingStatus = 2;
    Send(Request(0x26, 0xEA, {1}));
    RunCycles(10);
    EXPECT_EQ(NoteCodes(), Codes{});
    EXPECT_EQ(engine->Recipes().run.waitingForFocus, 1);
    data->Lyra.MeetingStatus = 5;
    RunCycles(1);
    EXPECT_EQ(NoteCodes(), (Codes{0x010F, 0x0100}));
}

TEST_F(RecipeSession, WaitForOneAccessorySleepsUntilItsMoveEnds) {
    Step(1, 1, 0x21AD, 5000, 1);
    Step(1, 2, 0x2AC1, 7 << 16);  // 7 = X
    Send(Request(0x26, 0xEA, {1}));
    const uint64_t start = seams.now;
    RunCycles(1);
    const int64_t move = engine->Axis(kAxisX).durationMs;
    ASSERT_GT(move, 0) << "the step moved X and noted its motion";
    EXPECT_EQ(data->XDrive.PositionStatus == 5000 || engine->Axis(kAxisX).target == 5000, true);
    // The cycle's own 50 ms, then the wait until the move's time + 50 after the start.
    const auto elapsed = static_cast<int64_t>(seams.now - start);
    // A move of 200 ms, for example, has to take at least 250 and less than 300 ms on the clock.
    EXPECT_GE(elapsed, move + 50);
    EXPECT_LT(elapsed, move + 50 + 50);
    EXPECT_EQ(NoteCodes(), (Codes{0x0100}));
}

TEST_F(RecipeSession, SecondStopIsRefusedAndAStopSendsOneEnd) {
    Step(1, 1, 0x2AC4);
    Send(Request(0x26, 0xEA, {1}));
    RunCycles(1);
    EXPECT_EQ(ErrorIndex(Call(Request(0x26, 0xEB))), -1);
    EXPECT_EQ(ErrorIndex(Call(Request(0x26, 0xEB))), 8) << "the runner has not handled the first";
    RunCycles(3);
    EXPECT_EQ(NoteCodes(), (Codes{0x010E, 0x0100}));
    EXPECT_EQ(engine->Recipes().run.running, 0);
    EXPECT_EQ(engine->Recipes().run.stopRequested, 0);
}

TEST_F(RecipeSession, EndFindingTheQueueFullIsSentNextCycle) {
    // A step that reports nothing, so the end is the only notification of this run.
    Step(1, 1, 0x2ACE);
    Send(Request(0x26, 0xEA, {1}));
    // Fill every reply slot with replies nobody reads yet.
    for (int i = 0; i < kReplySlots; ++i) Send(Request(0x0C, 0xEB, {1}));
    RunCycles(1);
    // No slot was free, so the end is kept as owed. Reading one reply frees a slot, and the next
    // cycle sends it.
    EXPECT_EQ(engine->Recipes().endOwed, 1);
    Packet one{};
    one[0] = 1;
    ASSERT_EQ(engine->ReadDueReply(one.data()), 0);
    RunCycles(1);
    EXPECT_EQ(NoteCodes(), (Codes{0x0100}));
}

TEST_F(RecipeSession, StoreCommandsCheckTheirValues) {
    // Recipe 21, step 1001, axis 6 and a repeat count of 201 are refused with 7. Index 0 is not
    // refused: it empties the whole recipe or pattern.
    struct Case {
        Packet request;
        int error;  // -1 normal reply
        uint16_t length;
        uint16_t firstWord;
    } cases[] = {
        {Request(0x04, 0xEA, {21, 1, 0x2ACE, 0, 0, 0, 0}), 7, 2, 0},
        {Request(0x04, 0xEA, {1, 1001, 0x2ACE, 0, 0, 0, 0}), 7, 2, 0},
        {Request(0x04, 0xEA, {1, 1, 0x21A0, 0, 0, 0, 0}), 7, 2, 0},  // not a step key
        {Request(0x04, 0xEA, {1, 0, 0, 0, 0, 0, 0}), -1, 2, 0},      // empties the recipe
        {Request(0x0C, 0xEA, {1, 1}), -1, 2, 0x0105},
        {Request(0x0C, 0xED, {1, 1}), -1, 2, 0x0106},
        {Request(0x04, 0xED, {6, 1, 0, 0, 0, 0}), 7, 2, 0},
        {Request(0x04, 0xED, {1, 0, 0, 0, 0, 0}), -1, 2, 0},  // clears the pattern
        {Request(0x04, 0xEB, {1, 201}), 7, 2, 0},
        {Request(0x04, 0xEC, {47, 1}), 7, 2, 0},
        {Request(0x26, 0xEA, {21}), 7, 2, 0},
    };
    for (const Case& c : cases) {
        const Packet reply = Call(c.request);
        SCOPED_TRACE(testing::Message() << std::hex << Word(c.request, 10) << " " << Word(c.request, 14));
        EXPECT_EQ(Word(reply, 8), c.length);
        // Reading an empty line answers an error whose code stands in the first payload word,
        // 0x0105 for a step and 0x0106 for a point. These rows are checked by that word, and their
        // error column is not used.
        if (c.firstWord != 0) {
            EXPECT_EQ(reply[10] >> 6, 3);
            EXPECT_EQ(Word(reply, 14), c.firstWord);
        } else {
            EXPECT_EQ(ErrorIndex(reply), c.error);
        }
    }
    // A stored step and a stored point read back as written.
    Step(2, 5, 0x21AD, -70000);
    Packet reply = Call(Request(0x0C, 0xEA, {2, 5}));
    EXPECT_EQ(Word(reply, 8), 12);
    EXPECT_EQ(Word(reply, 14), 0x21AD);
    // -70000 needs more than 16 bits, so this also checks that both halves and the sign come back.
    EXPECT_EQ(Long32(reply, 16), -70000);
    Point(4, 3, 1234);
    reply = Call(Request(0x0C, 0xED, {4, 3}));
    EXPECT_EQ(Word(reply, 8), 8);
    EXPECT_EQ(Long32(reply, 14), 1234);
}

TEST_F(RecipeSession, WithoutAMainBodyZStepsAreRefused) {
    data->Device.QxEMain = 0;
    // 0x21AB is the Z step and depends on the main body; the X step 0x21AD is still stored.
    EXPECT_EQ(ErrorIndex(Call(Request(0x04, 0xEA, {1, 1, 0x21AB, 0, 100, 0, 0}))), 7);
    EXPECT_EQ(ErrorIndex(Call(Request(0x04, 0xEA, {1, 1, 0x21AD, 0, 100, 0, 0}))), -1);
}

// Each pattern step goes to the next stored point of its axis.
TEST_F(RecipeSession, PatternStepsMoveToTheStoredPoints) {
    struct Axis {
        int axis;
        uint16_t key;
        int motion;
    } axes[] = {{1, 0x24AB, kAxisZ}, {4, 0x24AD, kAxisX}, {5, 0x24AE, kAxisY}};
    for (const Axis& a : axes) {
        Point(a.axis, 1, 300);
        Point(a.axis, 2, 700);
    }
    int step = 1;
    for (const Axis& a : axes) Step(1, step++, a.key);
    // The pause parts the two rounds, so the targets of 300 can be checked before the second round
    // sets 700.
    Step(1, step++, 0x2AC4);
    for (const Axis& a : axes) Step(1, step++, a.key);
    Send(Request(0x26, 0xEA, {1}));
    RunCycles(1);
    for (const Axis& a : axes) EXPECT_EQ(engine->Axis(a.motion).target, 300) << std::hex << a.key;
    Send(Request(0x26, 0xEF));
    RunCycles(1);
    for (const Axis& a : axes) EXPECT_EQ(engine->Axis(a.motion).target, 700) << std::hex << a.key;
}

TEST_F(RecipeSession, PiezoAndLyraPatternStepsSetTheirPositions) {
    Point(2, 1, 40, 0);
    Point(3, 1, 25, 0);
    Step(1, 1, 0x24AC);
    Step(1, 2, 0x24AF);
    Send(Request(0x26, 0xEA, {1}));
    RunCycles(1);
    // Unlike for the axes above, the position itself is checked here, after a single cycle.
    EXPECT_EQ(data->PiezoZ.PositionStatus, 40);
    EXPECT_EQ(data->Lyra.OffsetLens.PositionStatus, 25);
}

}  // namespace
