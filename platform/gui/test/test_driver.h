// The test driver of the dialog kit: finds dialogs, acts as a person would (through the input
// injection, so through the keyboard hooks and the control procedures), waits until the window
// thread has handled the input, and reads every control. Also a scripted message-box responder.
//
// An action on a dialog of the calling thread runs that thread's message loop (with
// TranslateMessage) until the input is handled; on a dialog of another thread it waits for it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/input_injection.h"
#include "platform/gui/kit_view.h"
#include "platform/user/message_box.h"

namespace kp::gui::test {

// A top-level dialog, or a page, whose caption is `caption`; waits up to `timeoutMs`.
HWND FindDialog(std::string_view caption, DWORD timeoutMs = 5000);

bool Click(HWND dialog, int id);
bool Focus(HWND dialog, int id);
// Focuses the control, then types: key down and up for each character (Shift around capitals;
// '\b' is Backspace). The window thread's loop makes the characters (TranslateMessage).
bool TypeText(HWND dialog, int id, std::string_view text);
bool KeyDown(HWND dialog, UINT virtualKey);
bool KeyUp(HWND dialog, UINT virtualKey);
bool Press(HWND dialog, UINT virtualKey);  // down, then up
bool SelectItem(HWND dialog, int id, int index);
bool SelectTab(HWND dialog, int id, int index);
bool MoveSlider(HWND dialog, int id, int position);
bool Mouse(HWND dialog, input::MouseAction action, int x, int y);
// Waits until the dialog's thread has handled everything posted to it so far.
bool Settle(HWND dialog, DWORD timeoutMs = 10000);

// A control's state (empty view, hwnd null, when there is no such control).
ControlView Read(HWND dialog, int id);
// The focus window of the dialog's thread.
HWND FocusOf(HWND dialog);

struct Box {
    std::string caption;
    std::string text;
    UINT buttons;  // MB_OK, MB_YESNO, ...
    UINT icon;     // MB_ICONQUESTION, ...
    int answer;
    HWND foregroundWhileOpen;
};

// Answers boxes by their text and records every box, while it lives. A text without a script
// gets the default responder's answer and counts as unexpected.
class ScriptedResponder {
public:
    ScriptedResponder();
    ~ScriptedResponder();
    ScriptedResponder(const ScriptedResponder&) = delete;
    ScriptedResponder& operator=(const ScriptedResponder&) = delete;

    void Answer(std::string text, int answer);
    std::vector<Box> Boxes() const;
    int Unexpected() const;

private:
    int Respond(const kp::user::MessageBoxRequest& request);

    mutable std::mutex lock_;
    std::vector<std::pair<std::string, int>> script_;
    std::vector<Box> boxes_;
    int unexpected_ = 0;
    kp::user::MessageBoxResponder previous_;
};

}  // namespace kp::gui::test
