#include "platform/user/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/base/text.h"
#include "platform/user/keyboard_input.h"
#include "platform/user/window.h"
#include "platform/user/windows.h"

namespace kp::user {

namespace {

struct BoxState {
    std::mutex lock;
    MessageBoxResponder responder;
    MessageBoxResponder person;
};

BoxState& S()
{
    static BoxState* s = new BoxState;  // immortal
    return *s;
}

int AnswerToStderr(const MessageBoxRequest& box)
{
    std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
    std::fflush(stderr);
    return DefaultMessageBoxAnswer(box.type);
}

int Show(HWND owner, std::string text, std::string caption, UINT type)
{
    MessageBoxResponder responder;
    {
        std::lock_guard<std::mutex> lock(S().lock);
        responder = S().responder ? S().responder : S().person;
    }
    HWND box = CreateWindowFor(Charset::Ansi, DefWindowProcA, nullptr, nullptr, text::ToUtf16(caption).c_str());
    HWND previous = GetForegroundWindow();
    if (box) SetForegroundWindow(box);
    MessageBoxRequest request{owner, box, std::move(caption), std::move(text), type};
    int answer = responder ? responder(request) : AnswerToStderr(request);
    if (box) {
        bool front = GetForegroundWindow() == box;
        DestroyWindow(box);
        if (front && previous) SetForegroundWindow(previous);
    }
    return answer;
}

}  // namespace

MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder)
{
    std::lock_guard<std::mutex> lock(S().lock);
    MessageBoxResponder old = std::move(S().responder);
    S().responder = std::move(responder);
    return old;
}

void SetPersonResponder(MessageBoxResponder responder)
{
    std::lock_guard<std::mutex> lock(S().lock);
    S().person = std::move(responder);
}

int DefaultMessageBoxAnswer(UINT type)
{
    UINT buttons = type & MB_TYPEMASK;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDNO : IDOK;
}

}  // namespace kp::user

extern "C" int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    return kp::user::Show(owner, text ? text : "", caption ? caption : "Error", type);
}

extern "C" int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type)
{
    return kp::user::Show(owner, kp::text::ToUtf8(text), caption ? kp::text::ToUtf8(caption) : "Error", type);
}
