/*
 * Relays each WM_SETTEXT as a posted copy to the owner window, from a thread that one function
 * starts and another ends. Starting blocks until the window handle is published, stopping until
 * the thread is gone. The thread writes through the caller's eventWindow pointer at both ends of
 * its life, so that variable must outlive it.
 */
#include "client/root/kavro_qx_event.h"

#include <cstring>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/kernel/event.h"
#include "platform/user/messages.h"

LRESULT CKavroQxSEvent::OnSetText(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    bHandled = TRUE;
    if (m_hOwnerWnd == 0) return 0;
    const char* text = reinterpret_cast<const char*>(lParam);
    // A null lParam is relayed as an empty text. PostStatusText takes over the copy, so it is not
    // freed here.
    BSTR copy = kp::bstr::FromUtf8(text ? std::string_view(text) : std::string_view());
    PostStatusText(reinterpret_cast<HWND>(uintptr_t(m_hOwnerWnd)), copy);
    return 0;
}

DWORD QxMainMessageLoopThreadFunc(void* parameter)
{
    OutputDebugStringA("QxMainMessageLoopThreadFunc - start \n");
    // Copied because the original is a local of StartQxEventThread, which returns soon after ready
    // is set.
    const QxEventThreadStart start = *static_cast<QxEventThreadStart*>(parameter);
    auto* window = new CKavroQxSEvent(start.ownerWindow);
    RECT rect{0, 0, 100, 100};
    HWND hwnd = window->Create(nullptr, rect, u"MyQxEventWindow", WS_POPUP, 0);
    *start.eventWindow = hwnd;
    SetEvent(start.ready);  // from here on `parameter` may be gone

    MSG msg;
    while (kp::user::ServingGetMessage<18>(&msg, nullptr, 0, 0) > 0 && msg.message != WM_QUIT) TranslateMessage(&msg);

    if (window->m_hWnd) window->DestroyWindow();
    delete window;
    *start.eventWindow = nullptr;
    OutputDebugStringA("QxMainMessageLoopThreadFunc - end \n");
    return 0;
}

HRESULT LastErrorResult()
{
    DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) is S_OK, which would report the failed call as a success.
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

HRESULT StartQxEventThread(DWORD ownerWindow, HWND* eventWindow, HANDLE* thread, DWORD* threadId)
{
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!ready) return LastErrorResult();
    QxEventThreadStart start{ownerWindow, eventWindow, ready};
    *thread = CreateThread(nullptr, 0, &QxMainMessageLoopThreadFunc, &start, 0, threadId);
    if (!*thread) {
        HRESULT hr = LastErrorResult();
        CloseHandle(ready);
        return hr;
    }
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    // On E_FAIL here the thread still runs and *thread stays set, so StopQxEventThread is still
    // needed.
    return *eventWindow ? S_OK : E_FAIL;
}

void StopQxEventThread(HANDLE* thread, DWORD* threadId, const char* startText, const char* endText)
{
    if (!*thread) return;
    OutputDebugStringA(startText);
    PostThreadMessageA(*threadId, WM_QUIT, 0, 0);
    Sleep(10);
    // Called on the event thread itself, this would wait forever for its own end.
    WaitForSingleObject(*thread, INFINITE);
    OutputDebugStringA(endText);
    CloseHandle(*thread);
    *thread = nullptr;
    *threadId = 0;
}
