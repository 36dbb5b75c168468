// The event window of a root object: a small ANSI window on a thread of its own that takes the
// server's status texts (WM_SETTEXT, sent and waited for by the server) and only copies and
// posts each one to the root's own window as message 1145, so the server never waits for the
// decoding and the texts are decoded on the thread that created the root.
#pragma once

#include "client/root/posted_status_texts.h"
#include "platform/user/atl_window.h"

class CKavroQxSEvent : public CWindowImpl<CKavroQxSEvent> {
public:
    static constexpr kp::user::Charset WindowCharset = kp::user::Charset::Ansi;

    explicit CKavroQxSEvent(DWORD ownerWindow) : m_hOwnerWnd(ownerWindow) {}
    virtual ~CKavroQxSEvent() = default;

    BEGIN_MSG_MAP(CKavroQxSEvent)
        MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
    END_MSG_MAP()

    LRESULT OnSetText(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

private:
    DWORD m_hOwnerWnd;
};

// What a root hands its event thread: the window to post to, where the thread publishes its
// event window, and the event it sets once that is done (the window exists, or could not be
// made and the handle stays null).
struct QxEventThreadStart {
    DWORD ownerWindow = 0;
    HWND* eventWindow = nullptr;
    HANDLE ready = nullptr;
};

// The event thread: creates the event window "MyQxEventWindow", publishes it, sets the ready
// event and relays until WM_QUIT; then destroys the window and clears the published handle.
// `start` must live until the ready event is set.
DWORD QxMainMessageLoopThreadFunc(void* start);

// The last error as a result; E_FAIL when a call failed without setting one.
HRESULT LastErrorResult();

// Starts a root's event thread for the window `ownerWindow` and waits until its event window
// exists. Each call has its own unnamed start-up event: with a shared name one root could go
// on before its own event window exists. Without the event window a root would register
// handle 0 and never hear the server, so that is a failure too.
HRESULT StartQxEventThread(DWORD ownerWindow, HWND* eventWindow, HANDLE* thread, DWORD* threadId);

// Ends a root's event thread, if it runs: asks it to quit, waits for it and clears both
// handles. The two debug texts bracket the wait.
void StopQxEventThread(HANDLE* thread, DWORD* threadId, const char* startText, const char* endText);
