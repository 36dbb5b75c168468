// The laser unit window "QM5R Device Simulator" (dialog 226) with its two pages, NormalControl
// (501) and MultiColorTIRF (502). Made top-level by the show export, with its keyboard hook, and
// as page 107 of the main window, without one.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/pages/simulator_page.h"

class CDlg4LaserSetting;
class CDlg4LaserSetting2;
class ChannelTimer;

class CDlg4LaserMain : public CGuiWindow, public CMessageMap, public SimulatorPage {
public:
    // `topLevel`: the show export's window, which installs the hook when IsSDKInput is 1.
    CDlg4LaserMain(GuiContext& context, bool topLevel);
    // Removes the hook; destroys the window and its pages.
    ~CDlg4LaserMain() override;
    CDlg4LaserMain(const CDlg4LaserMain&) = delete;
    CDlg4LaserMain& operator=(const CDlg4LaserMain&) = delete;

    // The top-level window, owned by `owner`.
    HWND Create(HWND owner);
    // As page 107.
    HWND CreatePage(HWND parent) override;
    HWND PageWindow() const override { return m_hWnd; }

    // Engine thread, with the engine's lock held: writes what the current page's radios would
    // and hands the key to the window thread, never waiting; a key still waiting there is not
    // posted again (the pages show the state as it is when the key is handled).
    void OnEngineKey(int key);
    // Window thread: passes the key to the current page.
    void RefreshPage(int key) override;
    void ShowPage(int pageId);
    int CurrentPageId() const { return current_.load(); }
    CDlg4LaserSetting* NormalPage() const { return normal_.get(); }
    CDlg4LaserSetting2* TirfPage() const;

    void InstallKeyboardHook();
    void RemoveKeyboardHook();

    BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0) override;

    static constexpr UINT kRefreshMessage = WM_USER + 0x226;
    // Another thread asks the window's own thread to destroy it (SimulatorWindows::DestroyWindows).
    static constexpr UINT kDestroyMessage = WM_USER + 0x227;

private:
    HWND CreateFrom(int templateId, HWND parent);
    void OnInitDialog();
    void OnDestroy();
    void DestroyPages();

    GuiContext& context_;
    bool topLevel_;
    std::unique_ptr<CDlg4LaserSetting> normal_;
    std::unique_ptr<CDlg4LaserSetting2> tirf_;
    std::atomic<int> current_{0};

    std::mutex postLock_;
    HWND postTarget_ = nullptr;
    std::vector<int> pending_;  // keys posted and not yet handled
    std::shared_ptr<ChannelTimer> timer_;
};
