/*
 * Carries a message box between two threads. The caller's thread queues a shared Pending, wakes
 * the toolkit and dispatches its own messages until the box's event is set. The backend's thread,
 * in ServeBoxes, opens a window for each new entry, gives it the keyboard and later drops the
 * finished ones; a button or key in the window stores the answer, closes the window and sets the
 * event. The lock guards the list and the given-up flag, while the event orders the answer's write
 * before its read.
 */
#include "platform/gui/fltk/message_box_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gui/dialog_template.h"
#include "platform/gui/fltk/control_painter.h"
#include "platform/gui/fltk/dialog_window.h"
#include "platform/gui/fltk/drawable_text.h"
#include "platform/gui/fltk/message_box_buttons.h"
#include "platform/gui/fltk/message_box_icon.h"
#include "platform/gui/fltk/message_box_layout.h"
#include "platform/gui/gui_api.h"
#include "platform/kernel/kernel.h"
#include "platform/user/messages.h"

namespace kp::gui::drawn {

namespace {

struct Pending {
    // A manual-reset event, initially unset: once set it stays so, and the caller's wait and the
    // backend's repeated zero-time checks can all see it. An auto-reset event would be used up by
    // the first of them.
    Pending() : done(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Pending() { CloseHandle(done); }
    // A copy would close the same handle twice, so boxes are shared by pointer only.
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    kp::user::MessageBoxRequest request;
    HANDLE done;
    int answer = 0;  // written on the backend's thread before `done` is set
    // Written by the caller and read by the backend, both under the list's lock.
    bool givenUp = false;
    // The backend's thread only.
    Fl_Window* window = nullptr;
    bool hasKeys = false;  // the X server gave it the keyboard
};

struct Boxes {
    std::mutex lock;
    std::vector<std::shared_ptr<Pending>> open;
};

Boxes& B()
{
    // Never destroyed, so a thread still using the lock at process exit does not find it gone. The
    // first call may come from any thread, since a local static is initialised once.
    static Boxes* b = new Boxes;  // immortal
    return *b;
}

// The shown window of the owner's dialog (the owner may be a page in it); null when none is shown.
DialogWindow* OwnerWindow(HWND owner)
{
    // Walks from the owner outwards and compares each ancestor with all shown windows, so the
    // nearest shown dialog wins. A null owner skips the loop.
    for (HWND w = owner; w; w = GetParent(w))
        for (Fl_Window* shown = Fl::first_window(); shown; shown = Fl::next_window(shown))
            if (auto* dialog = dynamic_cast<DialogWindow*>(shown); dialog && dialog->Dialog() == w) return dialog;
    return nullptr;
}

void Close(Pending& box)
{
    // A box given up before it was opened, or closed already, has no window.
    if (!box.window) return;
    box.window->hide();
    // Deletion is deferred because Answer gets here from inside this window's own event handler;
    // deleting at once would destroy the object still running.
    Fl::delete_widget(box.window);
    box.window = nullptr;
    // The keys go back to the window the box was asked over.
    if (DialogWindow* owner = OwnerWindow(box.request.owner)) Fl::focus(owner);
}

// The box is painted here rather than built of toolkit buttons: it keeps its own focus and
// default button and answers the keys as the platform's boxes do.
class BoxWindow : public Fl_Double_Window {
public:
    BoxWindow(int x, int y, Pending& box)
        : Fl_Double_Window(x, y, kBoxWidth, kBoxHeight),
          box_(box),
          buttons_(BoxButtons(box.request.type)),
          focus_(DefaultBoxButton(box.request.type))
    {
        copy_label(box.request.caption.c_str());
        // Constructing a window makes it the current group; this ends that, so widgets created
        // later do not become its children.
        end();
        set_modal();
        // The toolkit's default callback hides the window. That would leave the caller waiting
        // with no answer and no box to give one.
        callback([](Fl_Widget*, void*) {});  // only a button answers
    }

protected:
    void draw() override
    {
        const Fl_Color face = fl_rgb_color(212, 208, 200);
        fl_color(face);
        fl_rectf(0, 0, w(), h());
        fl_color(FL_BLACK);
        fl_rect(0, 0, w(), h());
        fl_draw_box(FL_UP_FRAME, 1, 1, w() - 2, h() - 2, face);
        const bool icon = (box_.request.type & MB_ICONMASK) != 0;
        if (icon) PaintBoxIcon(box_.request.type, kBoxIconRect.left, kBoxIconRect.top);
        RECT text = kBoxTextRect;
        // Without an icon the text starts at 16 instead of 62, using the icon's place.
        if (!icon) text.left = kBoxIconRect.left;
        UseTextFont();
        fl_color(FL_BLACK);
        fl_draw(DrawableText(box_.request.text).c_str(), text.left, text.top, text.right - text.left,
                text.bottom - text.top, Fl_Align(FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP | FL_ALIGN_CLIP | FL_ALIGN_INSIDE),
                nullptr, 0);
        for (int i = 0; i < int(buttons_.size()); ++i) DrawButton(i);
    }

    int handle(int event) override
    {
        switch (event) {
        case FL_PUSH:
            Fl::focus(this);
            pressed_ = ButtonAt(Fl::event_x(), Fl::event_y());
            if (pressed_ >= 0) focus_ = pressed_;
            redraw();
            return 1;
        case FL_DRAG: {
            // The button looks pressed only while the pointer is over the one first pressed;
            // sliding onto another button does not press that one.
            const bool in = pressed_ >= 0 && ButtonAt(Fl::event_x(), Fl::event_y()) == pressed_;
            if (in != pressedIn_) {
                pressedIn_ = in;
                redraw();
            }
            return 1;
        }
        case FL_RELEASE: {
            const int at = ButtonAt(Fl::event_x(), Fl::event_y());
            // The pressed button is remembered before the state is reset, and counts only if the
            // release lands on it too. Sliding off before letting go therefore cancels the press.
            const int was = pressed_;
            pressed_ = -1;
            pressedIn_ = true;
            redraw();
            if (was >= 0 && at == was) Answer(buttons_[size_t(was)].id);
            return 1;
        }
        case FL_KEYBOARD:
        // Reported as handled even when the key does nothing here, so it is not offered elsewhere.
        case FL_SHORTCUT: Key(Fl::event_key()); return 1;
        // Accepting the focus event is what lets the window keep the toolkit's keyboard focus.
        case FL_FOCUS:
        case FL_UNFOCUS:
        case FL_KEYUP:
        case FL_ENTER:
        case FL_LEAVE:
        case FL_MOVE: return 1;
        default: return Fl_Double_Window::handle(event);
        }
    }

private:
    void Key(int key)
    {
        const int count = int(buttons_.size());
        switch (key) {
        case FL_Enter:
        case FL_KP_Enter:
        case ' ': Answer(buttons_[size_t(focus_)].id); return;
        case FL_Escape:
            // Zero means the box has no way out by Escape, as with Yes and No alone, and it stays
            // open.
            if (int answer = EscapeAnswer(box_.request.type)) Answer(answer);
            return;
        case FL_Tab: MoveFocus(Fl::event_shift() ? -1 : 1); return;
        case FL_Left:
        case FL_Up: MoveFocus(-1); return;
        case FL_Right:
        case FL_Down: MoveFocus(1); return;
        default: break;
        }
        // The letters of Yes and No (and the like), with Alt or without.
        if (key >= 'a' && key <= 'z')
            for (int i = 0; i < count; ++i)
                if (buttons_[size_t(i)].mnemonic == key) {
                    Answer(buttons_[size_t(i)].id);
                    return;
                }
    }

    void MoveFocus(int step)
    {
        const int count = int(buttons_.size());
        // The remainder of a negative number is negative in C++, hence the second step: from
        // button 0 of 3, a step of -1 gives -1, then 2.
        focus_ = ((focus_ + step) % count + count) % count;
        redraw();
    }

    int ButtonAt(int x, int y) const
    {
        for (int i = 0; i < int(buttons_.size()); ++i) {
            const RECT r = BoxButtonRect(int(buttons_.size()), i);
            // Right and bottom edges are exclusive, and a point in the gap between buttons gives
            // -1.
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
        }
        return -1;
    }

    // The focused button is the default: a black line round it and a dotted one inside.
    void DrawButton(int i)
    {
        const RECT r = BoxButtonRect(int(buttons_.size()), i);
        const int x = r.left, y = r.top, bw = r.right - r.left, bh = r.bottom - r.top;
        const bool down = i == pressed_ && pressedIn_;
        const Fl_Color face = fl_rgb_color(212, 208, 200);
        if (i == focus_) {
            fl_color(FL_BLACK);
            fl_rect(x, y, bw, bh);
            // The box shrinks by one pixel on each side to leave the black default line visible.
            fl_draw_box(down ? FL_DOWN_BOX : FL_UP_BOX, x + 1, y + 1, bw - 2, bh - 2, face);
            fl_color(FL_BLACK);
            fl_line_style(FL_DOT);
            fl_rect(x + 4, y + 4, bw - 8, bh - 8);
            fl_line_style(0);
        } else {
            fl_draw_box(down ? FL_DOWN_BOX : FL_UP_BOX, x, y, bw, bh, face);
        }
        const BoxButton& b = buttons_[size_t(i)];
        UseTextFont();
        fl_color(FL_BLACK);
        const int shift = down ? 1 : 0;
        fl_draw(b.text, x + shift, y + shift, bw, bh, FL_ALIGN_CENTER, nullptr, 0);
        if (b.mnemonic) {
            // The letter that chooses the button is underlined, as the platform marks it.
            const int tw = int(fl_width(b.text));
            const int lx = x + shift + (bw - tw) / 2;
            const int ly = y + shift + (bh + fl_height()) / 2 - fl_descent() + 1;
            // The underline spans the first letter only, so a mnemonic has to be its label's first
            // letter.
            fl_xyline(lx, ly, lx + int(fl_width(b.text, 1)) - 1);
        }
    }

    void Answer(int id)
    {
        // The answer is stored before the event is set, because the waiting thread reads it as
        // soon as the wait ends.
        box_.answer = id;
        Close(box_);  // deletes this window once the event is handled
        SetEvent(box_.done);
    }

    Pending& box_;
    std::vector<BoxButton> buttons_;
    int focus_;
    int pressed_ = -1;
    bool pressedIn_ = true;
};

void Open(const std::shared_ptr<Pending>& box)
{
    RECT over = kWorkArea;
    RECT owner;
    // With no owner, a hidden one or one whose rectangle cannot be read, the work area stays the
    // reference.
    if (box->request.owner && IsWindowVisible(box->request.owner) && GetWindowRect(box->request.owner, &owner))
        over = owner;
    // An owner from 100 to 500 gives 100 + (400 - 360) / 2 = 120.
    int x = over.left + (over.right - over.left - kBoxWidth) / 2;
    int y = over.top + (over.bottom - over.top - kBoxHeight) / 2;
    // Keeps the box inside the work area even when its owner hangs over an edge; if the area were
    // too narrow, the left edge would win.
    x = std::max(int(kWorkArea.left), std::min(x, int(kWorkArea.right) - kBoxWidth));
    y = std::max(int(kWorkArea.top), std::min(y, int(kWorkArea.bottom) - kBoxHeight));
    auto* window = new BoxWindow(x, y, *box);
    box->window = window;
    window->show();
    // It stays above the window it was asked over (a window manager keeps it there), and takes
    // the keys wherever the pointer is.
    if (DialogWindow* ownerWindow = OwnerWindow(box->request.owner))
        XSetTransientForHint(fl_display, fl_xid(window), fl_xid(ownerWindow));
    // This sets the focus within the toolkit only; TakeKeys asks the X server later.
    Fl::focus(window);
}

// Once the box is mapped, the X server sends it the keys (it cannot focus an unmapped window).
void TakeKeys(Pending& box)
{
    // Done once per box, so later passes do not pull the keyboard back from a window the person
    // has since chosen.
    if (box.hasKeys || !box.window || !box.window->shown()) return;
    XWindowAttributes attributes;
    // Focusing a window that is not viewable is an X error, so the attempt is left to a later
    // ServeBoxes pass.
    if (!XGetWindowAttributes(fl_display, fl_xid(box.window), &attributes) || attributes.map_state != IsViewable)
        return;
    XSetInputFocus(fl_display, fl_xid(box.window), RevertToPointerRoot, CurrentTime);
    box.hasKeys = true;
}

}  // namespace

int AnswerByPerson(const kp::user::MessageBoxRequest& request)
{
    auto box = std::make_shared<Pending>();
    box->request = request;
    {
        std::lock_guard<std::mutex> lock(B().lock);
        B().open.push_back(box);
    }
    // Called after the box is in the list; the other way round, the backend could wake, find
    // nothing and go back to sleep.
    Fl::awake();
    bool quit = false;
    int quitCode = 0;
    // WAIT_OBJECT_0 stands for the box's own event; after any other result the queue is emptied
    // and the wait resumes.
    while (!quit && kp::user::ServingMsgWait<21>(1, &box->done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (kp::user::ServingPeekMessage<21>(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = int(msg.wParam);
                // Stops at the quit, leaving any messages behind it for the outer loop.
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    int answer;
    if (quit) {
        // The loop ends: the box goes, and the quit is left for the outer loop.
        {
            std::lock_guard<std::mutex> lock(B().lock);
            box->givenUp = true;
        }
        Fl::awake();
        // Gives the backend up to five seconds to take the window down; the limit keeps a quitting
        // thread from hanging if nobody serves the box.
        WaitForSingleObject(box->done, 5000);
        // The peek removed the quit message, so it is posted again with the same code.
        PostQuitMessage(quitCode);
        answer = kp::user::DefaultMessageBoxAnswer(request.type);
    } else {
        answer = box->answer;
    }
    return answer;
}

void ServeBoxes()
{
    std::vector<std::shared_ptr<Pending>> open;
    {
        std::lock_guard<std::mutex> lock(B().lock);
        // Works on a copy so that the lock is not held while windows open or close; the shared
        // pointers keep each box alive during the pass.
        open = B().open;
    }
    for (auto& box : open) {
        // An answered box has a null window again and would otherwise be taken for a new one and
        // reopened.
        if (WaitForSingleObject(box->done, 0) == WAIT_OBJECT_0) continue;
        bool givenUp;
        {
            std::lock_guard<std::mutex> lock(B().lock);
            givenUp = box->givenUp;
        }
        if (givenUp) {
            Close(*box);
            // Releases the caller waiting in AnswerByPerson, also when the box never got a window.
            SetEvent(box->done);
        } else if (!box->window) {
            Open(box);
        } else {
            TakeKeys(*box);
        }
    }
    std::lock_guard<std::mutex> lock(B().lock);
    auto& all = B().open;
    // Entries leave the list only here. The event handle is closed when the last shared pointer
    // goes, which may be the caller's.
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const auto& box) { return WaitForSingleObject(box->done, 0) == WAIT_OBJECT_0; }),
              all.end());
}

void RaiseBoxes()
{
    std::lock_guard<std::mutex> lock(B().lock);
    // Raised in the order they were asked for, so the newest box ends on top.
    for (auto& box : B().open)
        if (box->window && box->window->shown()) XRaiseWindow(fl_display, fl_xid(box->window));
}

void AbandonBoxes()
{
    std::lock_guard<std::mutex> lock(B().lock);
    for (auto& box : B().open) {
        // A box already answered keeps its answer instead of having it replaced by the default.
        if (WaitForSingleObject(box->done, 0) == WAIT_OBJECT_0) continue;
        box->answer = kp::user::DefaultMessageBoxAnswer(box->request.type);
        SetEvent(box->done);
    }
}

}  // namespace kp::gui::drawn
