// The simulator's main window "Qx Device Simulator" (dialog 104): the mode buttons that switch
// its pages, the save question when a page is left, "Close?", and the refreshes the engine
// hands to the window thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlgMainControl : public CDialogImpl<CDlgMainControl> {
public:
    enum { IDD = qxgui::kDlgMainControl };

    // Installs the keyboard character hook on the calling thread when IsSDKInput is 1.
    explicit CDlgMainControl(GuiContext& context);
    // Removes the hook and closes the current page without asking, then destroys the window.
    ~CDlgMainControl() override;
    CDlgMainControl(const CDlgMainControl&) = delete;
    CDlgMainControl& operator=(const CDlgMainControl&) = delete;

    // Any thread, never waiting: the refresh runs later on the window thread, in order; one
    // equal to a refresh still waiting there is dropped.
    void PostRefreshPages(int key);
    void PostRefreshLaserSetting(int kind);

    // Window thread.
    void OpenPage(int pageId);
    void CloseCurrentPage(bool ask);
    void RefreshPages(int key);
    void RefreshLaserSetting(int kind);
    void InstallKeyboardHook();
    void RemoveKeyboardHook();

    int CurrentPageId() const { return current_; }
    SimulatorPage* CurrentPage() const;
    // 1 while the pages may be refreshed: from the end of WM_INITDIALOG, except during a switch.
    int32_t PagesReady() const { return ready_.load(); }

    BEGIN_MSG_MAP(CDlgMainControl)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(kRefreshMessage, OnRefresh)
        MESSAGE_HANDLER(kDestroyMessage, OnDestroyRequest)
    END_MSG_MAP()

    // wParam: 0 pages, 1 the three-laser page; lParam: the key or kind.
    static constexpr UINT kRefreshMessage = WM_USER + 0x301;
    // Another thread asks the window's own thread to destroy it (SimulatorWindows::DestroyWindows).
    static constexpr UINT kDestroyMessage = WM_USER + 0x302;

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
    LRESULT OnRefresh(UINT, WPARAM kind, LPARAM value, BOOL&);
    LRESULT OnDestroyRequest(UINT, WPARAM, LPARAM, BOOL&);
    void Post(int kind, int value);

    GuiContext& context_;
    std::array<std::unique_ptr<SimulatorPage>, 7> slots_;  // pages 101 to 107
    int current_ = 0;
    bool switching_ = false;
    std::atomic<int32_t> ready_{0};

    std::mutex postLock_;
    HWND postTarget_ = nullptr;
    std::vector<std::pair<int, int>> pending_;
};
