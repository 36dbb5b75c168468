/*
 * Runs the main window, which keeps at most one page alive: OpenPage closes the old page, with a
 * save question where due, and makes the new one through the page factory. Refreshes from other
 * threads go through Post into the message queue, and OnRefresh passes them to the current page on
 * the window thread. ready_ turns refreshes away while a page is being replaced, switching_ keeps
 * a second switch or a close from starting inside the first, and postLock_ guards the post target
 * and the pending list.
 */
#include "simulator/gui/main_control.h"

#include <algorithm>

#include "simulator/gui/keyboard_char_hook.h"
#include "simulator/gui/pages/page_factory.h"
#include "simulator/gui/refresh_table.h"
#include "simulator/settings/common_process.h"

namespace {

constexpr const char* kMainControlCaption = "Qx Dummy";

// The pages that ask before they are left.
bool Asks(int pageId) { return pageId == 101 || pageId == 104 || pageId == 105 || pageId == 106; }

// True when the key is listed for at least one page id from `first` to `last`, both included; a
// result of 0 from FindRefreshEntry counts as listed.
bool Listed(uint16_t key, int first, int last)
{
    for (int page = first; page <= last; ++page)
        if (FindRefreshEntry(key, page) == 0) return true;
    return false;
}

}  // namespace

CDlgMainControl::CDlgMainControl(GuiContext& context) : context_(context) { InstallKeyboardHook(); }

CDlgMainControl::~CDlgMainControl()
{
    RemoveKeyboardHook();
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();  // closes the page without asking
    // Needed when there was no window to destroy; after OnDestroy has run, the current page is
    // already 0 and this does nothing.
    CloseCurrentPage(false);
}

void CDlgMainControl::InstallKeyboardHook()
{
    int32_t enabled;
    {
        std::lock_guard<std::mutex> hold(context_.lock);
        enabled = context_.data.IsSDKInput;
    }
    if (enabled == 1) InstallCharHook(HookOwner::MainWindow);
}

void CDlgMainControl::RemoveKeyboardHook() { RemoveCharHook(HookOwner::MainWindow); }

SimulatorPage* CDlgMainControl::CurrentPage() const
{
    // Page 101 is slot 0 and page 107 slot 6. The result is also null for a page in range whose
    // slot is empty, so callers test it.
    return current_ >= 101 && current_ <= 107 ? slots_[size_t(current_ - 101)].get() : nullptr;
}

void CDlgMainControl::OpenPage(int pageId)
{
    // The save question runs its own message loop, in which another request to open a page can
    // arrive; switching_ turns it away while the old page is still closing.
    if (switching_ || pageId < 101 || pageId > 107) return;
    ready_ = 0;
    if (pageId == current_) {
        ready_ = 1;
        return;
    }
    switching_ = true;
    CloseCurrentPage(true);
    std::unique_ptr<SimulatorPage>& slot = slots_[size_t(pageId - 101)];
    slot = context_.pages.Make(pageId, context_);
    if (slot && slot->CreatePage(m_hWnd)) {
        RECT mode{};
        ::GetWindowRect(::GetDlgItem(m_hWnd, qxgui::IDC_MODE_GROUP), &mode);
        ScreenToClient(&mode);
        ::SetWindowPos(slot->PageWindow(), nullptr, mode.right + 3, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(slot->PageWindow(), SW_SHOW);
    }
    // The id is set even when the page could not be made. Refreshes then stop at the missing page
    // or window, and the next close clears the id.
    current_ = pageId;
    switching_ = false;
    ready_ = 1;
}

void CDlgMainControl::CloseCurrentPage(bool ask)
{
    SimulatorPage* page = CurrentPage();
    if (!page) {
        current_ = 0;
        return;
    }
    // A page cannot refuse to be closed: an answer of 2 counts as 0.
    if (ask && Asks(current_) && page->PageWindow() && page->IsChanged() == 1 &&
        MessageBoxA(m_hWnd, "Settings have changed.\nDo you want to save the changes?", kMainControlCaption,
                    MB_YESNO | MB_ICONQUESTION) == IDYES)
        page->SaveSettings();
    // The window goes after any save and before the object, so SaveSettings still runs with the
    // page's window in place.
    if (HWND window = page->PageWindow()) ::DestroyWindow(window);
    slots_[size_t(current_ - 101)].reset();
    current_ = 0;
}

void CDlgMainControl::RefreshPages(int value)
{
    if (ready_.load() != 1) return;
    CCommonProcess copies;  // puts back any per-user ini file that went missing
    (void)copies;
    // Only the low 16 bits count, and the top two of them are cleared when they are binary 10:
    // 0x8123 becomes 0x0123, while 0x4123 and 0xC123 stay as they are.
    auto key = uint16_t(value & 0xFFFF);
    if ((key >> 14) == 2) key &= 0x3FFF;
    SimulatorPage* page = CurrentPage();
    if (!page || !page->PageWindow()) return;
    bool listed = false;
    // Pages 103 to 105 are looked up under ranges of table ids instead of their own. Pages 106 and
    // 107 get nothing here; 106 is refreshed through RefreshLaserSetting.
    switch (current_) {
    case 101: listed = FindRefreshEntry(key, 101) == 0; break;
    case 102: listed = FindRefreshEntry(key, 102) == 0; break;
    case 103: listed = Listed(key, 201, 202); break;
    case 104: listed = Listed(key, 401, 410); break;
    case 105: listed = Listed(key, 301, 305); break;
    default: break;
    }
    if (listed) page->RefreshPage(key);
}

void CDlgMainControl::RefreshLaserSetting(int kind)
{
    if (ready_.load() != 1 || current_ != 106) return;
    SimulatorPage* page = CurrentPage();
    if (page && page->PageWindow()) page->RefreshPage(kind);
}

void CDlgMainControl::PostRefreshPages(int key) { Post(0, key); }

void CDlgMainControl::PostRefreshLaserSetting(int kind) { Post(1, kind); }

void CDlgMainControl::Post(int kind, int value)
{
    std::lock_guard<std::mutex> hold(postLock_);
    if (!postTarget_) return;
    const std::pair<int, int> entry{kind, value};
    // Kind and value must both match, so (0, 5) and (1, 5) can wait side by side.
    if (std::find(pending_.begin(), pending_.end(), entry) != pending_.end()) return;
    // Posting under the lock makes OnRefresh wait until the entry is in the list; a failed post
    // leaves no entry to block a later one.
    if (PostMessageA(postTarget_, kRefreshMessage, WPARAM(kind), LPARAM(value))) pending_.push_back(entry);
}

LRESULT CDlgMainControl::OnDestroyRequest(UINT, WPARAM, LPARAM, BOOL&)
{
    // This way skips the "Close?" question, and OnDestroy then closes the page without offering to
    // save.
    DestroyWindow();
    return 1;
}

LRESULT CDlgMainControl::OnRefresh(UINT, WPARAM kind, LPARAM value, BOOL&)
{
    {
        std::lock_guard<std::mutex> hold(postLock_);
        const std::pair<int, int> entry{int(kind), int(value)};
        // The entry is taken out before the refresh runs, so an equal request made meanwhile is
        // posted and not lost.
        pending_.erase(std::remove(pending_.begin(), pending_.end(), entry), pending_.end());
    }
    if (kind == 0) RefreshPages(int(value));
    else RefreshLaserSetting(int(value));
    return 0;
}

LRESULT CDlgMainControl::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    for (auto& slot : slots_) slot.reset();
    current_ = 0;
    OpenPage(103);
    SetCharHookWindow(HookOwner::MainWindow, m_hWnd);
    {
        std::lock_guard<std::mutex> hold(postLock_);
        // Until the target is set, Post drops what it is given, so requests start to queue only
        // once the first page has been opened.
        postTarget_ = m_hWnd;
    }
    ready_ = 1;
    return TRUE;
}

LRESULT CDlgMainControl::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled)
{
    // A button click has notification code 0; other codes are left to default handling.
    if (HIWORD(wParam) != 0) {
        handled = FALSE;
        return 0;
    }
    switch (LOWORD(wParam)) {
    case qxgui::IDC_CONNECTION: OpenPage(101); break;
    case qxgui::IDC_STATUS: OpenPage(102); break;
    case qxgui::IDC_OPERATION: OpenPage(103); break;
    case qxgui::IDC_MICROSCOPE_SETTING: OpenPage(104); break;
    case qxgui::IDC_DUMMY_SETTING: OpenPage(105); break;
    case qxgui::IDC_3LASER_SETTING: OpenPage(106); break;
    case qxgui::IDC_4LASER_SETTING: OpenPage(107); break;
    case qxgui::IDC_CLOSE: SendMessage(WM_CLOSE); break;
    case IDOK:
    case IDCANCEL: break;  // Enter and Esc do nothing
    default: handled = FALSE; break;
    }
    return 0;
}

LRESULT CDlgMainControl::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    // A switch may be waiting on its save question, and closing now would pull the page from under
    // it.
    if (switching_) return 0;
    if (MessageBoxA(m_hWnd, "Close?", kMainControlCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
    RemoveKeyboardHook();
    ready_ = 0;
    switching_ = true;
    // The page is closed here, with the save question, because OnDestroy closes without asking.
    // ready_ and switching_ are set first to keep refreshes and page changes out while the
    // question is open.
    CloseCurrentPage(true);
    switching_ = false;
    DestroyWindow();
    return 0;
}

LRESULT CDlgMainControl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled)
{
    ready_ = 0;
    {
        std::lock_guard<std::mutex> hold(postLock_);
        // With the target null and the list empty, no new refresh can be queued for the window
        // before its page is closed.
        postTarget_ = nullptr;
        pending_.clear();
    }
    SetCharHookWindow(HookOwner::MainWindow, nullptr);
    CloseCurrentPage(false);
    handled = FALSE;  // the kit destroys the controls
    return 0;
}
