#include "simulator/gui/simulator_windows.h"

#include "platform/base/process.h"
#include "simulator/engine/command_process.h"
#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/display_font.h"
#include "simulator/gui/laser_main.h"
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
    context_ = std::make_unique<GuiContext>(GuiContext{engine.Data(), engine.Lock(), font_, *pages_, &lasers_, &engine});
}

void SimulatorWindows::Show(Window window, void* parent, bool show)
{
    // The laser unit window comes with its own pages.
    if (!context_) return;
    if (window == Laser) {
        ShowLaser(parent, show);
        return;
    }
    if (window != Microscope) return;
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

void SimulatorWindows::ShowLaser(void* parent, bool show)
{
    CDlg4LaserMain* laser = laser_.load();
    if (show && !laser) {
        laser = new CDlg4LaserMain(*context_, true);
        laser_.store(laser);
        auto owner = static_cast<HWND>(parent);
        if (laser->Create(owner)) laser->CenterWindow(owner);
    }
    if (!laser || !laser->m_hWnd) return;
    if (show) {
        laser->ShowWindow(SW_SHOWDEFAULT);
        laser->Invalidate();
        laser->UpdateWindow();
    } else {
        laser->ShowWindow(SW_HIDE);
    }
}

bool SimulatorWindows::Exists(Window window) const
{
    if (window == Laser) return laser_.load() != nullptr || lasers_.Any();
    return window == Microscope && main_.load() != nullptr;
}

void SimulatorWindows::RefreshPages(uint16_t key)
{
    if (CDlgMainControl* main = main_.load()) main->PostRefreshPages(key);
}

// The engine calls it with its lock held.
void SimulatorWindows::RefreshPage(int key)
{
    lasers_.ForEach([key](CDlg4LaserMain& view) { view.OnEngineKey(key); });
}

void SimulatorWindows::RefreshLaserSetting(int what)
{
    if (CDlgMainControl* main = main_.load()) main->PostRefreshLaserSetting(what);
}

namespace {

// A window goes on its own thread, so that none of its handlers (a page's button-up at the end
// of a drag) still runs on that thread while its objects are deleted. From another thread, the
// window's thread is asked and waited for; where it does not answer (ended, or stuck), the
// window is destroyed here, as the object's deletion does.
void DestroyOnItsThread(HWND hwnd, UINT request)
{
    if (!hwnd || GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) return;
    DWORD_PTR done = 0;
    kp::user::ServingSendMessageTimeoutA<26>(hwnd, request, 0, 0, SMTO_NORMAL, 5000, &done);
}

}  // namespace

void SimulatorWindows::DestroyWindows()
{
    if (CDlgMainControl* main = main_.load()) {
        if (main->m_hWnd) {
            main->ShowWindow(SW_HIDE);
            DestroyOnItsThread(main->m_hWnd, CDlgMainControl::kDestroyMessage);
        }
        delete main;
        main_.store(nullptr);
    }
    if (CDlg4LaserMain* laser = laser_.load()) {
        if (laser->m_hWnd) {
            laser->ShowWindow(SW_HIDE);
            DestroyOnItsThread(laser->m_hWnd, CDlg4LaserMain::kDestroyMessage);
        }
        delete laser;
        laser_.store(nullptr);
    }
}
