/*
 * Checks the answers message boxes get with no user present. Without a script the default
 * responder picks the answer from the button type and writes the box to stderr, which a helper
 * here captures. With a ScriptedResponder the answer depends on the text, and each box is recorded
 * for the test to inspect.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/gui/test/test_driver.h"
#include "tests/platform/gui/demo_dialog.h"

using namespace kp::testing;
namespace gt = kp::gui::test;

namespace {

// What the calls in `body` write to stderr.
template <class F>
std::string Stderr(F body)
{
    // Text buffered earlier must go to the real stderr, not into the captured output.
    std::fflush(stderr);
    FILE* file = std::tmpfile();
    int saved = dup(2);
    // Redirecting descriptor 2 itself also catches writes that do not go through the stdio stream.
    dup2(fileno(file), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    // Descriptor 2 shared its file offset with this stream, so the position is at the end of what
    // was written.
    std::rewind(file);
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, file)) out.append(buf, n);
    std::fclose(file);
    return out;
}

TEST(MessageBoxes, TheDefaultResponderSaysNoToQuestionsAndOkElse)
{
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, IDNO},
        {MB_YESNOCANCEL, IDNO},
        {MB_OK | MB_ICONINFORMATION, IDOK},
        {MB_OKCANCEL, IDOK},
    };
    for (const Case& c : cases) {
        int answer = 0;
        std::string out = Stderr([&] { answer = MessageBoxA(nullptr, "Close?", "Qx Dummy", c.type); });
        EXPECT_EQ(answer, c.answer) << c.type;
        EXPECT_EQ(out, "[Qx Dummy] Close?\n");
    }
    EXPECT_EQ(MessageBoxW(nullptr, u"Wide", u"Caption", MB_YESNO), IDNO);
}

TEST(MessageBoxes, AScriptedResponderAnswersByTextAndRecordsEachBox)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    ASSERT_EQ(GetForegroundWindow(), d);
    // Only one text gets a scripted answer. The "Unknown." box falls back to IDOK and is the one
    // that Unexpected() counts.
    gt::ScriptedResponder boxes;
    boxes.Answer("Settings have changed.\nDo you want to save the changes?", IDYES);
    int first = 0, second = 0;
    demo.dialog.onUser = [&](UINT, WPARAM) {
        first = MessageBoxA(d, "Settings have changed.\nDo you want to save the changes?", "Qx Dummy",
                            MB_YESNO | MB_ICONQUESTION);
        second = MessageBoxA(d, "Unknown.", "Qx Dummy", MB_OK | MB_ICONERROR);
    };
    // SendMessageA returns after the handler has run, so both answers are set when they are
    // checked.
    SendMessageA(d, WM_USER + 9, 0, 0);
    EXPECT_EQ(first, IDYES);
    EXPECT_EQ(second, IDOK);
    auto seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Qx Dummy");
    EXPECT_EQ(seen[0].text, "Settings have changed.\nDo you want to save the changes?");
    // The recorded type is split: the buttons come without the icon bits, and the icon separately.
    EXPECT_EQ(seen[0].buttons, UINT(MB_YESNO));
    EXPECT_EQ(seen[0].icon, UINT(MB_ICONQUESTION));
    EXPECT_EQ(seen[1].icon, UINT(MB_ICONERROR));
    EXPECT_EQ(boxes.Unexpected(), 1);
    // While open, the box is in front; afterwards the dialog is again.
    EXPECT_NE(seen[0].foregroundWhileOpen, nullptr);
    EXPECT_NE(seen[0].foregroundWhileOpen, d);
    EXPECT_EQ(GetForegroundWindow(), d);
}

}  // namespace
