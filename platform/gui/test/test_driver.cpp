/*
 * Drives dialogs from outside: find one by caption, post input to it, wait until it is handled,
 * then read a fresh copy of a control's state. The input actions finish with Settle, so true means
 * the posted messages were handled, not that the control changed. ScriptedResponder stands apart:
 * it answers message boxes through a hook installed for its lifetime, and guards its script and
 * records with its own lock.
 */
#include "platform/gui/test/test_driver.h"

#include <cctype>

#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "platform/gui/gui.h"
#include "platform/kernel/kernel.h"

namespace kp::gui::test {

namespace {

bool Find(const ControlView& v, std::string_view caption, HWND& out)
{
    // Only dialogs and pages can match; a label with the same text is passed over. A parent is
    // tested before its children.
    if (v.isDialog && v.text == caption) {
        out = v.hwnd;
        return true;
    }
    for (const ControlView& c : v.children)
        if (Find(c, caption, out)) return true;
    return false;
}

bool Do(HWND dialog, bool posted)
{
    return posted && Settle(dialog);
}

UINT KeyOf(char c, bool& shift)
{
    shift = false;
    // Virtual key codes of letters equal the capital's ASCII code, so 'a' and 'A' both give 65 and
    // differ only in `shift`. A result of 0 means the character has no key here.
    if (c >= 'a' && c <= 'z') return UINT(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') {
        shift = true;
        return UINT(c);
    }
    if (c >= '0' && c <= '9') return UINT(c);
    switch (c) {
    case '\b': return VK_BACK;
    case ' ': return VK_SPACE;
    case '.': return VK_OEM_PERIOD;
    case '-': return VK_OEM_MINUS;
    case '+': return VK_OEM_PLUS;
    default: return 0;
    }
}

}  // namespace

HWND FindDialog(std::string_view caption, DWORD timeoutMs)
{
    ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        HWND found = nullptr;
        for (const ControlView& top : TopLevelDialogs())
            if (Find(top, caption, found)) return found;
        // Tested after the search, so a timeout of 0 still looks once.
        if (GetTickCount64() >= end) return nullptr;
        Sleep(10);
    }
}

bool Settle(HWND dialog, DWORD timeoutMs)
{
    // Manual reset matters: the loop's wait would use up the signal of an auto-reset event, and
    // the final wait would then miss it.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool ok = input::NotifyWhenDrained(dialog, done);
    // When the caller owns the dialog, no other thread can handle the posted messages, so it has
    // to pump them itself before waiting.
    if (ok && GetWindowThreadProcessId(dialog, nullptr) == GetCurrentThreadId()) {
        MSG msg;
        while (WaitForSingleObject(done, 0) != WAIT_OBJECT_0 && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    ok = ok && WaitForSingleObject(done, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(done);
    return ok;
}

bool Click(HWND dialog, int id)
{
    HWND h = GetDlgItem(dialog, id);
    return h && Do(dialog, input::Click(h));
}

bool Focus(HWND dialog, int id)
{
    HWND h = GetDlgItem(dialog, id);
    return h && Do(dialog, input::Focus(h));
}

bool KeyDown(HWND dialog, UINT virtualKey) { return Do(dialog, input::Key(dialog, virtualKey, true)); }

bool KeyUp(HWND dialog, UINT virtualKey) { return Do(dialog, input::Key(dialog, virtualKey, false)); }

bool Press(HWND dialog, UINT virtualKey)
{
    return Do(dialog, input::Key(dialog, virtualKey, true) && input::Key(dialog, virtualKey, false));
}

bool TypeText(HWND dialog, int id, std::string_view text)
{
    // The focus must have arrived before the first key is posted, as keys go to the dialog's focus
    // window.
    if (!Focus(dialog, id)) return false;
    for (char c : text) {
        bool shift;
        UINT vk = KeyOf(c, shift);
        if (!vk) return false;
        bool ok = (!shift || input::Key(dialog, VK_SHIFT, true)) && input::Key(dialog, vk, true) &&
                  input::Key(dialog, vk, false) && (!shift || input::Key(dialog, VK_SHIFT, false));
        if (!ok) return false;
    }
    // One wait covers the whole text, since the keys were posted in order.
    return Settle(dialog);
}

bool SelectItem(HWND dialog, int id, int index)
{
    HWND h = GetDlgItem(dialog, id);
    return h && Do(dialog, input::Select(h, index));
}

bool SelectTab(HWND dialog, int id, int index) { return SelectItem(dialog, id, index); }

bool MoveSlider(HWND dialog, int id, int position)
{
    HWND h = GetDlgItem(dialog, id);
    return h && Do(dialog, input::Slide(h, position));
}

bool Mouse(HWND dialog, input::MouseAction action, int x, int y)
{
    return Do(dialog, input::Mouse(dialog, action, POINT{x, y}));
}

ControlView Read(HWND dialog, int id)
{
    ControlView v;
    HWND h = GetDlgItem(dialog, id);
    if (h) ViewOf(h, v);
    return v;
}

HWND FocusOf(HWND dialog)
{
    DWORD tid = GetWindowThreadProcessId(dialog, nullptr);
    return tid ? kp::user::FocusOfThread(tid) : nullptr;
}

ScriptedResponder::ScriptedResponder()
{
    // The replaced responder is kept and put back by the destructor, so nested instances must end
    // in reverse order of creation.
    previous_ = kp::user::SetMessageBoxResponder(
        [this](const kp::user::MessageBoxRequest& request) { return Respond(request); });
}

ScriptedResponder::~ScriptedResponder() { kp::user::SetMessageBoxResponder(std::move(previous_)); }

void ScriptedResponder::Answer(std::string text, int answer)
{
    std::lock_guard<std::mutex> lock(lock_);
    script_.emplace_back(std::move(text), answer);
}

std::vector<Box> ScriptedResponder::Boxes() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return boxes_;
}

int ScriptedResponder::Unexpected() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return unexpected_;
}

int ScriptedResponder::Respond(const kp::user::MessageBoxRequest& request)
{
    // Asked before the lock is taken, so no window call runs under it.
    HWND front = GetForegroundWindow();
    std::lock_guard<std::mutex> lock(lock_);
    int answer = 0;
    // The loop runs to the end, so the last script for a text wins: answers 6, then 7 for the same
    // text give 7. Entries are not used up and serve repeated boxes. An answer of 0 counts as no
    // script.
    for (const auto& [text, a] : script_)
        if (text == request.text) answer = a;
    if (!answer) {
        answer = kp::user::DefaultMessageBoxAnswer(request.type);
        ++unexpected_;
    }
    boxes_.push_back(Box{request.caption, request.text, request.type & MB_TYPEMASK, request.type & MB_ICONMASK, answer,
                         front});
    return answer;
}

}  // namespace kp::gui::test
