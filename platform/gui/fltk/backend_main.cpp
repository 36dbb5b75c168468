// The backend's entry and its thread: FLTK on the display the kit opened, a mirror window per
// shown top-level dialog, redrawn whenever the kit's state changes.
#include <FL/Fl.H>
#include <FL/x.H>
#include <pthread.h>

#include <atomic>
#include <map>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/gui/drawing_backend.h"
#include "platform/gui/fltk/dialog_window.h"
#include "platform/gui/fltk/message_box_window.h"
#include "platform/kernel/kernel.h"
#include "platform/user/message_box.h"

namespace kp::gui::drawn {

namespace {

Display* g_display = nullptr;
HANDLE g_started = nullptr;
std::atomic<bool> g_lost{false};

// One wake-up at a time: a burst of changes costs one redraw, and the wake-up pipe never fills.
std::atomic<bool> g_wakePending{false};

void Wake()
{
    if (!g_wakePending.exchange(true)) Fl::awake();
}

// The display went away: drawing ends, the kit goes on headless, the process lives. Xlib ends
// the process when this returns, so the backend's thread (the only user of the display) stops
// here for good.
int DisplayLost(Display*)
{
    backend::SetChangeListener(nullptr);
    kp::user::SetPersonResponder(nullptr);
    AbandonBoxes();
    OutputDebugStringA("gui: the display is gone; dialogs are no longer drawn\n");
    g_lost = true;
    SetEvent(g_started);  // a start still waiting ends; the display stays this thread's
    for (;;) Sleep(INFINITE);
}

class Mirror {
public:
    // Brings the windows in line with the kit; returns the generation it saw.
    uint64_t Sync()
    {
        uint64_t generation = Generation();
        std::vector<ControlView> dialogs = TopLevelDialogs();
        std::map<HWND, DialogWindow*> kept;
        for (const ControlView& view : dialogs) {
            if (!view.visible) continue;
            auto it = windows_.find(view.hwnd);
            DialogWindow* window = it != windows_.end() ? it->second : new DialogWindow(view);
            if (it != windows_.end()) windows_.erase(it);
            window->SetView(view);
            if (!window->shown()) {
                window->show();
                showed_ = true;
            }
            kept[view.hwnd] = window;
        }
        for (auto& [hwnd, window] : windows_) {
            window->hide();
            Fl::delete_widget(window);
        }
        windows_.swap(kept);
        return generation;
    }
    // True once after Sync showed a window that was not shown.
    bool Showed() { return std::exchange(showed_, false); }

private:
    bool showed_ = false;
    std::map<HWND, DialogWindow*> windows_;
};

DWORD Run(void*)
{
    pthread_setname_np(pthread_self(), backend::kThreadName);
    XSetIOErrorHandler(DisplayLost);
    fl_open_display(g_display);
    Fl::visible_focus(0);
    Fl::background(212, 208, 200);
    Fl::lock();  // lets other threads wake the loop with Fl::awake
    backend::SetChangeListener(Wake);
    kp::user::SetPersonResponder(AnswerByPerson);
    SetEvent(g_started);
    static Mirror* mirror = new Mirror;  // immortal, like the thread
    uint64_t synced = ~uint64_t(0);
    for (;;) {
        Fl::wait();  // until an X event or a wake-up: nothing is polled
        g_wakePending = false;
        if (Generation() != synced) synced = mirror->Sync();
        if (mirror->Showed()) RaiseBoxes();
        ServeBoxes();
        Fl::flush();
        XSync(fl_display, False);
        backend::MarkDrawn(synced);
    }
    return 0;
}

}  // namespace

}  // namespace kp::gui::drawn

extern "C" __attribute__((visibility("default"))) BOOL KpGuiBackendStart(void* display)
{
    using namespace kp::gui::drawn;
    if (!display || g_display) return FALSE;
    g_display = static_cast<Display*>(display);
    g_started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD tid = 0;
    HANDLE thread = CreateThread(nullptr, 0, Run, nullptr, 0, &tid);
    if (!thread) return FALSE;
    CloseHandle(thread);
    // The display is the thread's from here on, so it is never closed under it: on a busy
    // core its start may take long, and only a lost display ends it otherwise.
    WaitForSingleObject(g_started, INFINITE);
    if (!g_lost) OutputDebugStringA("gui: dialogs are drawn with FLTK\n");
    return TRUE;
}
