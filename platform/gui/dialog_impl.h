// The dialog window classes: CDialogImpl and CAxDialogImpl over the kit's dialog templates,
// CGuiWindow (CWindow with the kit's members), WTL's CAppModule, and the command and notify
// entries of message maps.
//
//   class CDlgDemo : public CDialogImpl<CDlgDemo> {
//   public:
//       enum { IDD = 104 };
//       BEGIN_MSG_MAP(CDlgDemo)
//           MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
//           COMMAND_HANDLER(IDC_GO, BN_CLICKED, OnGo)
//           NOTIFY_HANDLER(IDC_TAB, TCN_SELCHANGE, OnTab)
//       END_MSG_MAP()
//   };
//
// A handler's result is the message's result (there is no DWLP_MSGRESULT): a TCN_SELCHANGING
// handler returns TRUE to keep the tab. Dialog windows take narrow (UTF-8) texts. The template of IDD must be registered
// (RegisterDialogTemplate). A parent that is no window of this process counts as none.
#pragma once

#include "platform/gui/dialog_template.h"
#include "platform/gui/gui_api.h"
#include "platform/user/atl_window.h"

namespace kp::gui {

using DialogMessageFn = BOOL (*)(void* self, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
using DialogFinalFn = void (*)(void* self, HWND hwnd);

// Creates the dialog of template `templateId` and its controls on the calling thread, sends
// WM_INITDIALOG (lParam `initParam`) and shows it when its template says WS_VISIBLE. `message`
// runs first for every message of the dialog; `final` after WM_NCDESTROY. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND for an unknown template.
KP_GUI_API HWND CreateDialogFor(int templateId, HWND parent, LPARAM initParam, void* self, DialogMessageFn message,
                                DialogFinalFn final);
// Centres a dialog over `over` (else its parent) when that is a visible window of this process,
// otherwise over the work area, and keeps it inside the work area. A page is centred in its
// parent's client area.
KP_GUI_API BOOL CenterWindow(HWND hwnd, HWND over);

}  // namespace kp::gui

#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u

class CGuiWindow : public CWindow {
public:
    CGuiWindow(HWND hwnd = nullptr) : CWindow(hwnd) {}
    CGuiWindow& operator=(HWND hwnd)
    {
        m_hWnd = hwnd;
        return *this;
    }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessageA(m_hWnd, message, wParam, lParam);
    }
    BOOL SetWindowText(const char* text) { return ::SetWindowTextA(m_hWnd, text); }
    int GetWindowText(char* text, int maxCount) const { return ::GetWindowTextA(m_hWnd, text, maxCount); }
    CGuiWindow GetDlgItem(int id) const { return CGuiWindow(::GetDlgItem(m_hWnd, id)); }
    CGuiWindow GetParent() const { return CGuiWindow(::GetParent(m_hWnd)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    BOOL SetDlgItemText(int id, const char* text) { return ::SetDlgItemTextA(m_hWnd, id, text); }
    UINT GetDlgItemText(int id, char* text, int maxCount) const { return ::GetDlgItemTextA(m_hWnd, id, text, maxCount); }
    BOOL SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { return ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
    UINT GetDlgItemInt(int id, BOOL* ok = nullptr, BOOL isSigned = TRUE) const
    {
        return ::GetDlgItemInt(m_hWnd, id, ok, isSigned);
    }
    BOOL CheckDlgButton(int id, UINT check) { return ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    BOOL CheckRadioButton(int first, int last, int check) { return ::CheckRadioButton(m_hWnd, first, last, check); }
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendDlgItemMessageA(m_hWnd, id, message, wParam, lParam);
    }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL GetWindowRect(RECT* rect) const { return ::GetWindowRect(m_hWnd, rect); }
    BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hWnd, rect); }
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE)
    {
        return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    BOOL MoveWindow(const RECT* rect, BOOL repaint = TRUE)
    {
        return ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
    }
    BOOL SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
    {
        return ::SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags);
    }
    BOOL ScreenToClient(POINT* point) const { return ::ScreenToClient(m_hWnd, point); }
    BOOL ScreenToClient(RECT* rect) const
    {
        return ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(rect)) &&
               ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(rect) + 1);
    }
    BOOL ClientToScreen(POINT* point) const { return ::ClientToScreen(m_hWnd, point); }
    BOOL CenterWindow(HWND over = nullptr) { return kp::gui::CenterWindow(m_hWnd, over); }
    BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
    BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    void SetFont(HFONT font, BOOL redraw = TRUE) { SendMessage(WM_SETFONT, WPARAM(font), redraw); }
};

template <class T, class TBase = CGuiWindow>
class CDialogImpl : public TBase, public CMessageMap {
public:
    virtual ~CDialogImpl() = default;

    HWND Create(HWND parent, LPARAM initParam = 0)
    {
        this->m_hWnd = kp::gui::CreateDialogFor(T::IDD, parent, initParam, static_cast<CDialogImpl*>(this), Message,
                                                Final);
        return this->m_hWnd;
    }
    // Unlike CWindow's, leaves m_hWnd to WM_NCDESTROY: the object may be gone on return.
    BOOL DestroyWindow() { return ::DestroyWindow(this->m_hWnd); }
    // After WM_NCDESTROY, with m_hWnd cleared: the object may delete itself here.
    virtual void OnFinalMessage(HWND) {}

private:
    static BOOL Message(void* self, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
    {
        auto* dialog = static_cast<CDialogImpl*>(self);
        if (dialog->m_hWnd == nullptr && message != WM_NCDESTROY) dialog->m_hWnd = hwnd;
        return dialog->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0);
    }
    static void Final(void* self, HWND hwnd)
    {
        auto* dialog = static_cast<CDialogImpl*>(self);
        dialog->m_hWnd = nullptr;
        dialog->OnFinalMessage(hwnd);
    }
};

// Hosts no ActiveX controls: it behaves as CDialogImpl.
template <class T, class TBase = CGuiWindow>
class CAxDialogImpl : public CDialogImpl<T, TBase> {
};

// WTL's application module: nothing to set up.
class CAppModule {
public:
    HRESULT Init(void* objectMap, HINSTANCE instance, const void* libraryId = nullptr)
    {
        (void)objectMap;
        (void)libraryId;
        instance_ = instance;
        return 0;
    }
    void Term() {}
    HINSTANCE GetModuleInstance() const { return instance_; }

private:
    HINSTANCE instance_ = nullptr;
};

#define COMMAND_HANDLER(id, code, func)                                                                          \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code)) {                              \
        bHandled = TRUE;                                                                                         \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);                \
        if (bHandled) return TRUE;                                                                               \
    }

#define COMMAND_ID_HANDLER(id, func)                                                                             \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                                                          \
        bHandled = TRUE;                                                                                         \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);                \
        if (bHandled) return TRUE;                                                                               \
    }

#define COMMAND_CODE_HANDLER(code, func)                                                                         \
    if (uMsg == WM_COMMAND && HIWORD(wParam) == (code)) {                                                        \
        bHandled = TRUE;                                                                                         \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);                \
        if (bHandled) return TRUE;                                                                               \
    }

#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                                                             \
    if (uMsg == WM_COMMAND && LOWORD(wParam) >= (idFirst) && LOWORD(wParam) <= (idLast)) {                       \
        bHandled = TRUE;                                                                                         \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);                \
        if (bHandled) return TRUE;                                                                               \
    }

#define NOTIFY_HANDLER(id, cd, func)                                                                             \
    if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->idFrom == UINT_PTR(id) &&                         \
        reinterpret_cast<NMHDR*>(lParam)->code == (cd)) {                                                        \
        bHandled = TRUE;                                                                                         \
        lResult = func(int(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);                                 \
        if (bHandled) return TRUE;                                                                               \
    }

#define NOTIFY_CODE_HANDLER(cd, func)                                                                            \
    if (uMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == (cd)) {                                   \
        bHandled = TRUE;                                                                                         \
        lResult = func(int(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);                                 \
        if (bHandled) return TRUE;                                                                               \
    }
