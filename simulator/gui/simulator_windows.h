// The library's windows: the engine's WindowSeam made real. The show export creates the main
// window on the calling thread, which then owns it; the engine's refreshes are handed to that
// thread, never waited for.
#pragma once

#include <atomic>
#include <memory>

#include "simulator/engine/window_seam.h"
#include "simulator/gui/gui_context.h"
#include "simulator/gui/laser_views.h"
#include "simulator/gui/pages/page_factory.h"

class CCommandProcess;
class CDlg4LaserMain;
class CDlgMainControl;

class SimulatorWindows final : public WindowSeam {
public:
    // `pages` (kept by the caller) makes the pages; null: the shipped ones.
    explicit SimulatorWindows(PageFactory* pages = nullptr);
    ~SimulatorWindows() override;
    SimulatorWindows(const SimulatorWindows&) = delete;
    SimulatorWindows& operator=(const SimulatorWindows&) = delete;

    // Before any window is shown: the state and lock the pages use.
    void Attach(CCommandProcess& engine);

    void Show(Window window, void* parent, bool show) override;
    bool Exists(Window window) const override;
    void RefreshPages(uint16_t key) override;
    void RefreshPage(int key) override;
    void RefreshLaserSetting(int what) override;

    // At unload: destroys the windows (the current page closed without asking) and their objects.
    void DestroyWindows();
    CDlgMainControl* MainWindow() const { return main_.load(); }
    CDlg4LaserMain* LaserWindow() const { return laser_.load(); }
    HFONT Font() const { return font_; }

private:
    void ShowLaser(void* parent, bool show);

    PageFactory shipped_;
    PageFactory* pages_;
    HFONT font_;
    std::unique_ptr<GuiContext> context_;
    std::atomic<CDlgMainControl*> main_{nullptr};
    std::atomic<CDlg4LaserMain*> laser_{nullptr};
    LaserViews lasers_;
};
