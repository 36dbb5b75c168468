#include "simulator/gui/simulator_windows.h"

#include "simulator/engine/command_process.h"
#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/display_font.h"
#include "simulator/gui/main_control.h"

SimulatorWindows::SimulatorWindows(PageFactory* pages)
    : pages_(pages ? pages : &shipped_), font_(CreateDisplayFont())
{
    qxgui::RegisterSimulatorDialogs();
}

SimulatorWindows::~SimulatorWindows()
{
    DestroyWindows();
    DeleteObject(font_);
}

void SimulatorWindows::Attach(CCommandProcess& engine)
{
    context_ = std::make_unique<GuiContext>(GuiContext{engine.Data(), engine.Lock(), font_, *pages_});
}

void SimulatorWindows::Show(Window window, void* parent, bool show)
{
    // The laser unit window comes with its own pages.
    if (window != Microscope || !context_) return;
    CDlgMainControl* main = main_.load();
    if (show && !main) {
        main = new CDlgMainControl(*context_);
        main_.store(main);
        // A parent of another process counts as none: the kit leaves such a window out.
        auto owner = static_cast<HWND>(parent);
        if (main->Create(owner)) main->CenterWindow(owner);
    }
    if (!main || !main->m_hWnd) return;
    if (show) {
        main->ShowWindow(SW_SHOWDEFAULT);
        main->Invalidate();
        main->UpdateWindow();
    } else {
        main->ShowWindow(SW_HIDE);
    }
}

bool SimulatorWindows::Exists(Window window) const { return window == Microscope && main_.load() != nullptr; }

void SimulatorWindows::RefreshPages(uint16_t key)
{
    if (CDlgMainControl* main = main_.load()) main->PostRefreshPages(key);
}

void SimulatorWindows::RefreshPage(int key) { (void)key; }

void SimulatorWindows::RefreshLaserSetting(int what)
{
    if (CDlgMainControl* main = main_.load()) main->PostRefreshLaserSetting(what);
}

void SimulatorWindows::DestroyWindows()
{
    if (CDlgMainControl* main = main_.load()) {
        if (main->m_hWnd) main->ShowWindow(SW_HIDE);
        delete main;
        main_.store(nullptr);
    }
}
