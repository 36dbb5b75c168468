// Message boxes: every box goes to the process's responder, which answers it. The default
// responder writes caption and text to stderr and answers IDNO to a Yes/No question, else IDOK,
// so nothing changes without a person. While the responder runs, a window of the box's own is
// the foreground window.
#pragma once

#include <functional>
#include <string>

#include "platform/user/window_types.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONERROR 0x00000010u
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONSTOP MB_ICONERROR
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONEXCLAMATION MB_ICONWARNING
#define MB_ICONINFORMATION 0x00000040u
#define MB_ICONASTERISK MB_ICONINFORMATION
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_DEFMASK 0x00000F00u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

extern "C" {
KP_API int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
KP_API int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
}

namespace kp::user {

struct MessageBoxRequest {
    HWND owner;  // as the caller gave it
    HWND box;    // the box's own window, foreground while the box is open
    std::string caption;
    std::string text;
    UINT type;
};

// Runs on the thread that called MessageBox; returns the button's id.
using MessageBoxResponder = std::function<int(const MessageBoxRequest&)>;

// Installs `responder` (empty: none) and returns the one it replaces. Tests script boxes here.
KP_API MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder);
// The responder used when none is installed: a drawing backend's, which lets a person answer.
// Empty: the default one.
KP_API void SetPersonResponder(MessageBoxResponder responder);
// The default responder's answer for a box of `type` (no output).
KP_API int DefaultMessageBoxAnswer(UINT type);

}  // namespace kp::user
