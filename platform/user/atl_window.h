// The ATL window classes: CWindow, CWindowImpl with message maps.
//
//   class CMine : public CWindowImpl<CMine> {
//   public:
//       BEGIN_MSG_MAP(CMine)
//           MESSAGE_HANDLER(WM_USER + 1, OnWork)
//       END_MSG_MAP()
//       LRESULT OnWork(UINT, WPARAM, LPARAM, BOOL& bHandled);
//   };
//
// A window whose procedure takes narrow (UTF-8) texts declares
//   static constexpr kp::user::Charset WindowCharset = kp::user::Charset::Ansi;
// and then also gets DefWindowProcA as its default procedure.
#pragma once

#include "platform/user/messages.h"
#include "platform/user/windows.h"

// A plain holder of a window handle. It has no destructor that destroys the window, and copying it
// copies the handle, so several objects may name one window and each of them goes stale when that
// window ends.
class CWindow {
public:
    HWND m_hWnd = nullptr;

    CWindow(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
    CWindow& operator=(HWND hwnd)
    {
        // Only rebinds the object: the window held before is neither destroyed nor told.
        m_hWnd = hwnd;
        return *this;
    }
    operator HWND() const { return m_hWnd; }

    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    BOOL DestroyWindow()
    {
        // A failed destroy keeps the handle, so the object still names the window; only success
        // clears it.
        if (!::DestroyWindow(m_hWnd)) return FALSE;
        m_hWnd = nullptr;
        return TRUE;
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL SetWindowText(const WCHAR* text) { return ::SetWindowTextW(m_hWnd, text); }
    int GetWindowText(WCHAR* text, int maxCount) const { return ::GetWindowTextW(m_hWnd, text, maxCount); }
};

// A style of 0 means "take the template's default", so an explicit 0 cannot be asked for. Any
// other value replaces the default instead of adding to it: with CControlWinTraits, GetWndStyle(0)
// gives all four flags, while GetWndStyle(WS_CHILD) gives WS_CHILD alone.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
public:
    static DWORD GetWndStyle(DWORD style) { return style == 0 ? t_dwStyle : style; }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? t_dwExStyle : exStyle; }
};

using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;

// The link from the window procedure to a class's message map. TRUE means the message is settled
// and `result` is the answer; FALSE sends it on to the default procedure.
class CMessageMap {
public:
    virtual BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD msgMapId = 0) = 0;
};

template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap {
public:
    // Virtual, so that deleting through a base pointer, for example from OnFinalMessage, runs the
    // derived class's destructor.
    virtual ~CWindowImplRoot() = default;
};

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
public:
    // Not virtual: a derived class hides it by declaring its own constant of the same name.
    static constexpr kp::user::Charset WindowCharset = kp::user::Charset::Wide;

    virtual WNDPROC GetWindowProc() { return WindowProc; }
    // Runs after WM_NCDESTROY, with m_hWnd already cleared: the object may delete itself here.
    virtual void OnFinalMessage(HWND) {}

    // Unlike CWindow's, leaves m_hWnd to the WM_NCDESTROY handling: the object may be gone
    // once ::DestroyWindow returns.
    BOOL DestroyWindow() { return ::DestroyWindow(this->m_hWnd); }

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Goes by the charset stored at creation, since this base does not know the derived class
        // and would see only its own WindowCharset.
        return charset_ == kp::user::Charset::Ansi ? ::DefWindowProcA(this->m_hWnd, message, wParam, lParam)
                                                   : ::DefWindowProcW(this->m_hWnd, message, wParam, lParam);
    }

    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // The type must match the pointer CreateWith registers: the object has more than one base,
        // and another base's address may differ.
        auto* self = static_cast<CWindowImplBaseT*>(kp::user::CurrentWindowInstance());
        if (!self) return 0;
        LRESULT result = 0;
        // On FALSE the default procedure's answer replaces whatever a handler that declined the
        // message had left in `result`.
        if (!self->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0))
            result = self->DefWindowProc(message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            // Cleared only after the map and the default procedure have run, as both may still
            // need the handle. OnFinalMessage may delete the object, so after it nothing but the
            // local `result` is touched.
            self->m_hWnd = nullptr;
            self->OnFinalMessage(hwnd);
        }
        return result;
    }

protected:
    HWND CreateWith(kp::user::Charset charset, HWND parent, const WCHAR* name)
    {
        // Stored before the window is made, so that a message arriving during creation already
        // finds the right default procedure.
        charset_ = charset;
        this->m_hWnd = kp::user::CreateWindowFor(charset, GetWindowProc(), static_cast<CWindowImplBaseT*>(this), parent,
                                                 name);
        return this->m_hWnd;
    }

private:
    kp::user::Charset charset_ = kp::user::Charset::Wide;
};

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
public:
    // The window is created on (and belongs to) the calling thread. Position, size and styles
    // are accepted and ignored: windows are never shown.
    HWND Create(HWND parent, const RECT& rect, const WCHAR* name = nullptr, DWORD style = 0, DWORD exStyle = 0)
    {
        (void)rect;
        (void)TWinTraits::GetWndStyle(style);
        (void)TWinTraits::GetWndExStyle(exStyle);
        // Read through T, so that a charset declared in the derived class wins over the base's
        // Wide.
        return this->CreateWith(T::WindowCharset, parent, name);
    }
};

// Opens ProcessWindowMessage and leaves its switch inside case 0, the map WindowProc asks for; the
// handler entries become plain if statements there, and END_MSG_MAP must close it. The void casts
// keep a map with few or no entries free of unused-parameter warnings. Members declared after the
// map are public unless a new access label follows.
#define BEGIN_MSG_MAP(theClass)                                                                                  \
public:                                                                                                          \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,             \
                              DWORD dwMsgMapID = 0)                                                              \
    {                                                                                                            \
        BOOL bHandled = TRUE;                                                                                    \
        (void)hWnd;                                                                                              \
        (void)uMsg;                                                                                              \
        (void)wParam;                                                                                            \
        (void)lParam;                                                                                            \
        (void)lResult;                                                                                           \
        (void)bHandled;                                                                                          \
        switch (dwMsgMapID) {                                                                                    \
        case 0:

// Entries are tried in the order written. bHandled is set to TRUE before each call, so a handler
// that does nothing with it ends the search; one that sets it to FALSE lets later entries see the
// message and, if none takes it, the default procedure.
#define MESSAGE_HANDLER(msg, func)                                                                               \
    if (uMsg == (msg)) {                                                                                         \
        bHandled = TRUE;                                                                                         \
        lResult = func(uMsg, wParam, lParam, bHandled);                                                          \
        if (bHandled) return TRUE;                                                                               \
    }

// Both ends belong to the range: WM_USER to WM_USER + 2 covers three messages. A single-message
// entry inside the range must stand before it to be asked first.
#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                                                           \
    if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {                                                               \
        bHandled = TRUE;                                                                                         \
        lResult = func(uMsg, wParam, lParam, bHandled);                                                          \
        if (bHandled) return TRUE;                                                                               \
    }

// Reached when no entry settled the message or when the map id is not 0; either way FALSE asks for
// default handling.
#define END_MSG_MAP()                                                                                            \
    break;                                                                                                       \
    default: break;                                                                                              \
        }                                                                                                        \
        return FALSE;                                                                                            \
    }
