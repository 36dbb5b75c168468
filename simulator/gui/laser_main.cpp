/*
 * Runs the laser unit window: it routes the dialog's messages, makes each page on first use and
 * then hides and shows it, and carries refresh keys from the engine's thread to the page on show.
 * OnEngineKey posts a key, and the window thread takes it off the pending list and hands it to
 * RefreshPage. postLock_ guards the post target, the pending keys and the timer, which both
 * threads use; current_ is atomic and stays 0 during a switch.
 */
#include "simulator/gui/laser_main.h"

#include <algorithm>

#include "simulator/gui/keyboard_char_hook.h"
#include "simulator/gui/laser_views.h"
#include "simulator/gui/pages/laser_normal_page.h"
#include "simulator/gui/pages/laser_tirf_page.h"

namespace {

using namespace qxgui;

BOOL LaserMainMessage(void* self, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    auto* window = static_cast<CDlg4LaserMain*>(self);
    // Messages arrive before CreateDialogFor has returned the handle, and OnInitDialog already
    // needs m_hWnd, so the first message sets it. WM_NCDESTROY is left out so that the handle of a
    // dying window is not put back.
    if (window->m_hWnd == nullptr && message != WM_NCDESTROY) window->m_hWnd = hwnd;
    return window->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0);
}

void LaserMainFinal(void* self, HWND) { static_cast<CDlg4LaserMain*>(self)->m_hWnd = nullptr; }

}  // namespace

CDlg4LaserMain::CDlg4LaserMain(GuiContext& context, bool topLevel) : context_(context), topLevel_(topLevel)
{
    if (topLevel_) InstallKeyboardHook();
}

CDlg4LaserMain::~CDlg4LaserMain()
{
    if (topLevel_) RemoveKeyboardHook();
    // Destroying the window runs OnDestroy, which also drops the pages; the DestroyPages call
    // after it covers an object whose window was never made and finds nothing to do otherwise.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    DestroyPages();
}

void CDlg4LaserMain::InstallKeyboardHook()
{
    int32_t enabled;
    {
        // The flag is copied out so that the engine's lock is free again before the hook is
        // installed.
        std::lock_guard<std::mutex> hold(context_.lock);
        enabled = context_.data.IsSDKInput;
    }
    if (enabled == 1) InstallCharHook(HookOwner::LaserWindow);
}

void CDlg4LaserMain::RemoveKeyboardHook() { RemoveCharHook(HookOwner::LaserWindow); }

HWND CDlg4LaserMain::Create(HWND owner) { return CreateFrom(kDlg4LaserMain, owner); }

HWND CDlg4LaserMain::CreatePage(HWND parent) { return CreateFrom(kDlg4LaserMainPage, parent); }

HWND CDlg4LaserMain::CreateFrom(int templateId, HWND parent)
{
    m_hWnd = kp::gui::CreateDialogFor(templateId, parent, 0, this, LaserMainMessage, LaserMainFinal);
    return m_hWnd;
}

BOOL CDlg4LaserMain::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD)
{
    result = 0;
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        result = TRUE;
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_NORMAL_CONTROL: ShowPage(501); return TRUE;
        case IDC_MULTI_COLOR_TIRF: ShowPage(502); return TRUE;
        case IDC_LASER_CLOSE:
            if (topLevel_) SendMessage(WM_CLOSE);
            return TRUE;
        case IDOK:
        case IDCANCEL: return TRUE;  // Enter and Esc do nothing
        default: return FALSE;
        }
    case WM_CLOSE:
        // The message counts as handled whatever the answer, so default handling never acts on it;
        // shown as a page, the window ignores WM_CLOSE.
        if (topLevel_ && MessageBoxA(m_hWnd, "Close?", "QM5R Dummy", MB_YESNO | MB_ICONQUESTION) == IDYES)
            ::DestroyWindow(m_hWnd);
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;  // the kit destroys the controls
    case kDestroyMessage:
        ::DestroyWindow(m_hWnd);
        result = 1;
        return TRUE;
    case kRefreshMessage: {
        {
            std::lock_guard<std::mutex> hold(postLock_);
            // The key leaves the list before the page refreshes, so a change that comes in during
            // the refresh can post the same key again instead of being dropped as a duplicate.
            pending_.erase(std::remove(pending_.begin(), pending_.end(), int(lParam)), pending_.end());
        }
        RefreshPage(int(lParam));
        return TRUE;
    }
    default: (void)lParam; return FALSE;
    }
}

void CDlg4LaserMain::OnInitDialog()
{
    // A current page of 0 keeps ShowPage from returning early as if 501 were already on show.
    current_ = 0;
    if (!topLevel_) ::ShowWindow(::GetDlgItem(m_hWnd, IDC_LASER_CLOSE), SW_HIDE);
    ShowPage(501);
    if (topLevel_) SetCharHookWindow(HookOwner::LaserWindow, m_hWnd);
    {
        std::lock_guard<std::mutex> hold(postLock_);
        // The target is set before the window joins the engine's list, because OnEngineKey drops a
        // key while the target is null.
        postTarget_ = m_hWnd;
    }
    if (context_.lasers) context_.lasers->Add(this);
}

// The window leaves the engine's list first, so no refresh reaches the pages while they go.
void CDlg4LaserMain::OnDestroy()
{
    // Remove takes the list's lock, so it waits for a walk in progress to end.
    if (context_.lasers) context_.lasers->Remove(this);
    {
        std::lock_guard<std::mutex> hold(postLock_);
        postTarget_ = nullptr;
        pending_.clear();
        timer_.reset();
    }
    if (topLevel_) SetCharHookWindow(HookOwner::LaserWindow, nullptr);
    DestroyPages();
}

void CDlg4LaserMain::DestroyPages()
{
    current_ = 0;
    {
        std::lock_guard<std::mutex> hold(postLock_);
        // OnEngineKey may be using the timer on the engine's thread, so it is released only under
        // the lock.
        timer_.reset();
    }
    // Each page's window goes before its object.
    if (normal_ && normal_->m_hWnd) ::DestroyWindow(normal_->m_hWnd);
    normal_.reset();
    if (tirf_ && tirf_->PageWindow()) ::DestroyWindow(tirf_->PageWindow());
    tirf_.reset();
}

void CDlg4LaserMain::ShowPage(int pageId)
{
    if (pageId == current_.load() || (pageId != 501 && pageId != 502)) return;
    SimulatorPage* from = current_ == 501 ? static_cast<SimulatorPage*>(normal_.get()) : tirf_.get();
    if (from && from->PageWindow()) ::ShowWindow(from->PageWindow(), SW_HIDE);
    // While this is 0, OnEngineKey writes nothing for page 501 and RefreshPage passes nothing on,
    // so neither meets a half-made page.
    current_ = 0;
    SimulatorPage* to = pageId == 501 ? static_cast<SimulatorPage*>(normal_.get()) : tirf_.get();
    if (to && to->PageWindow()) {
        ::ShowWindow(to->PageWindow(), SW_SHOW);
        if (pageId == 501) normal_->InitPage();
        else tirf_->InitPage();
    } else {
        // A page whose window could not be made also lands here when it is next chosen after the
        // other page, and is then made anew.
        if (pageId == 501) {
            normal_ = std::make_unique<CDlg4LaserSetting>(context_);
            to = normal_.get();
        } else {
            tirf_ = std::make_unique<CDlg4LaserSetting2>(context_);
            to = tirf_.get();
        }
        if (to->CreatePage(m_hWnd)) {
            // The group box's two corners are converted from screen to client coordinates one
            // POINT at a time. A right edge of 120 puts the page at x 123, y 0.
            RECT mode{};
            ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_LASER_MODE_GROUP), &mode);
            ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&mode));
            ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&mode) + 1);
            ::SetWindowPos(to->PageWindow(), nullptr, mode.right + 3, 0, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            ::ShowWindow(to->PageWindow(), SW_SHOW);
        }
        if (pageId == 501) {
            std::lock_guard<std::mutex> hold(postLock_);
            timer_ = normal_->Timer();
        }
    }
    current_ = pageId;
}

void CDlg4LaserMain::OnEngineKey(int key)
{
    std::lock_guard<std::mutex> hold(postLock_);
    if (!postTarget_) return;
    // The write comes before the duplicate test, so it happens for every key while page 501 is on
    // show, even for one still waiting in the list.
    if (current_.load() == 501) CDlg4LaserSetting::WriteAtIssue(key, context_.data, timer_.get());
    if (std::find(pending_.begin(), pending_.end(), key) != pending_.end()) return;
    // The lock is held across the post, so the handler cannot look for the key before it is in the
    // list; otherwise the entry would stay and block later posts of that key. A failed post is not
    // recorded, so the next one tries again.
    if (::PostMessageA(postTarget_, kRefreshMessage, 0, LPARAM(key))) pending_.push_back(key);
}

CDlg4LaserSetting2* CDlg4LaserMain::TirfPage() const { return tirf_.get(); }

void CDlg4LaserMain::RefreshPage(int key)
{
    if (current_ == 501 && normal_) normal_->RefreshPage(key);
    else if (current_ == 502 && tirf_) tirf_->RefreshPage(key);
}
