#include "platform/gui/fltk/dialog_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/x.H>

#include <algorithm>
#include <vector>

#include "platform/gui/fltk/control_painter.h"
#include "platform/gui/fltk/key_map.h"
#include "platform/gui/fltk/list_menu.h"
#include "platform/gui/input_injection.h"

namespace kp::gui::drawn {

namespace {

int RectWidth(const RECT& r) { return r.right - r.left; }
int RectHeight(const RECT& r) { return r.bottom - r.top; }

void CloseBox(Fl_Widget* widget, void*)
{
    // A person's close box: the dialog decides (WM_CLOSE); the window stays until it goes.
    input::Close(static_cast<DialogWindow*>(widget)->Dialog());
}

}  // namespace

DialogWindow::DialogWindow(const ControlView& view)
    : Fl_Double_Window(view.screen.left, view.screen.top, RectWidth(view.screen), RectHeight(view.screen)), view_(view)
{
    copy_label(view.text.c_str());
    callback(CloseBox);
    end();
}

void DialogWindow::SetView(const ControlView& view)
{
    view_ = view;
    if (view.text != (label() ? label() : "")) copy_label(view.text.c_str());
    const RECT& s = view.screen;
    if (x() != s.left || y() != s.top || w() != RectWidth(s) || h() != RectHeight(s)) resize(s.left, s.top, RectWidth(s), RectHeight(s));
    redraw();
}

void DialogWindow::draw()
{
    PaintBackground(w(), h());
    PaintChildren(view_, 0, 0);
}

const ControlView* DialogWindow::ControlAt(const ControlView& dialog, int ox, int oy, int px, int py, POINT& at) const
{
    // The kit's own order: pages over controls, then the first control under the point that
    // takes the mouse (statics and group boxes let it through).
    for (int pass = 0; pass < 2; ++pass) {
        for (const ControlView& c : dialog.children) {
            if (c.isDialog != (pass == 0) || !c.visible || !c.enabled) continue;
            const bool through = !c.isDialog && (c.kind == Kind::GroupBox || (c.kind == Kind::Static && !(c.style & SS_NOTIFY)));
            if (through) continue;
            const int x = ox + c.rect.left, y = oy + c.rect.top;
            const RECT hit = c.kind == Kind::ComboBox && !c.isDialog ? ComboFieldRect(c.rect) : c.rect;
            if (px < x || py < y || px >= x + RectWidth(hit) || py >= y + RectHeight(hit)) continue;
            if (c.isDialog) return ControlAt(c, x, y, px, py, at);
            at = POINT{x, y};
            return &c;
        }
    }
    return nullptr;
}

const ControlView* DialogWindow::FocusedCombo(const ControlView& dialog, int ox, int oy, POINT& at) const
{
    return Focused(dialog, ox, oy, at, Kind::ComboBox);
}

const ControlView* DialogWindow::Focused(const ControlView& dialog, int ox, int oy, POINT& at, Kind kind) const
{
    for (const ControlView& c : dialog.children) {
        if (!c.visible) continue;
        const int x = ox + c.rect.left, y = oy + c.rect.top;
        if (c.isDialog) {
            if (const ControlView* found = Focused(c, x, y, at, kind)) return found;
        } else if (c.kind == kind && c.focused && c.enabled) {
            at = POINT{x, y};
            return &c;
        }
    }
    return nullptr;
}

void DialogWindow::ScrollEditTo(const ControlView& edit, int top)
{
    const int to = std::max(0, std::min(top, EditScrollLimit(edit)));
    if (to != edit.topIndex) input::Scroll(edit.hwnd, to - edit.topIndex);
    // Scrolls that come before the kit's next view count from where this one left it.
    const_cast<ControlView&>(edit).topIndex = to;
}

bool DialogWindow::ScrollFocusedEdit(int key)
{
    POINT at{};
    const ControlView* edit = Focused(view_, 0, 0, at, Kind::Edit);
    if (!edit || !(edit->style & ES_MULTILINE)) return false;
    const int page = std::max(1, EditRows(*edit) - 1);
    switch (key) {
    case FL_Up: ScrollEditTo(*edit, edit->topIndex - 1); return true;
    case FL_Down: ScrollEditTo(*edit, edit->topIndex + 1); return true;
    case FL_Page_Up: ScrollEditTo(*edit, edit->topIndex - page); return true;
    case FL_Page_Down: ScrollEditTo(*edit, edit->topIndex + page); return true;
    case FL_Home: ScrollEditTo(*edit, 0); return true;
    case FL_End: ScrollEditTo(*edit, EditScrollLimit(*edit)); return true;
    default: return false;
    }
}

bool DialogWindow::EditBarPress(const ControlView& edit, POINT p)
{
    if (edit.kind != Kind::Edit || !(edit.style & ES_MULTILINE) || EditScrollLimit(edit) == 0) return false;
    const int width = edit.rect.right - edit.rect.left, height = edit.rect.bottom - edit.rect.top;
    if (p.x < width - kScrollBarWidth) return false;
    const int page = std::max(1, EditRows(edit) - 1);
    const RECT thumb = EditThumbRect(edit);
    if (p.y < kScrollBarWidth) ScrollEditTo(edit, edit.topIndex - 1);
    else if (p.y >= height - kScrollBarWidth) ScrollEditTo(edit, edit.topIndex + 1);
    else if (p.y < thumb.top) ScrollEditTo(edit, edit.topIndex - page);
    else if (p.y >= thumb.bottom) ScrollEditTo(edit, edit.topIndex + page);
    return true;
}

void DialogWindow::PopUpList(const ControlView& combo, POINT at)
{
    if (combo.items.empty()) return;
    ListMenu list = MakeListMenu(combo.items);
    std::vector<Fl_Menu_Item>& menu = list.items;
    HWND hwnd = combo.hwnd;
    input::Focus(hwnd);
    const RECT field = ComboFieldRect(combo.rect);
    const Fl_Menu_Item* current =
        combo.selection >= 0 && combo.selection < int(combo.items.size()) ? &menu[size_t(combo.selection)] : nullptr;
    // The toolkit's own drop-down: it takes the mouse, the arrows, Return and Escape (no pick).
    const Fl_Menu_Item* picked = menu[0].pulldown(at.x, at.y, RectWidth(field), RectHeight(field), current);
    // The list's window held the keyboard; when it leaves none behind (no window manager to
    // give it back), the keys follow the pointer again.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(fl_display, &focus, &revert);
    if (focus == None) XSetInputFocus(fl_display, PointerRoot, RevertToPointerRoot, CurrentTime);
    if (picked) input::Select(hwnd, int(picked - menu.data()));
}

HWND DialogWindow::KeyTarget() const
{
    // FLTK hands a key to its focus window, which need not be the window the key was typed in
    // (the one under the pointer when no window manager gives the focus).
    if (fl_xevent && (fl_xevent->type == KeyPress || fl_xevent->type == KeyRelease))
        if (auto* typedIn = dynamic_cast<DialogWindow*>(fl_find(fl_xevent->xany.window))) return typedIn->Dialog();
    return view_.hwnd;
}

int DialogWindow::handle(int event)
{
    const POINT p{Fl::event_x(), Fl::event_y()};
    switch (event) {
    case FL_PUSH:
        Fl::focus(this);  // the keys follow the window a person works in
        if (Fl::event_button() != FL_LEFT_MOUSE) return 1;
        {
            POINT at{};
            const ControlView* combo = ControlAt(view_, 0, 0, p.x, p.y, at);
            if (combo && combo->kind == Kind::ComboBox) {
                ControlView copy = *combo;
                PopUpList(copy, at);
                return 1;
            }
            if (combo && EditBarPress(*combo, POINT{p.x - at.x, p.y - at.y})) return 1;
        }
        input::Mouse(view_.hwnd, input::MouseAction::Down, p);
        return 1;
    case FL_MOUSEWHEEL: {
        POINT at{};
        const ControlView* list = ControlAt(view_, 0, 0, p.x, p.y, at);
        if (list && list->kind == Kind::ListBox) input::Scroll(list->hwnd, Fl::event_dy() * kWheelRows);
        if (list && list->kind == Kind::Edit && (list->style & ES_MULTILINE))
            ScrollEditTo(*list, list->topIndex + Fl::event_dy() * kWheelRows);
        return 1;
    }
    case FL_DRAG:
    case FL_MOVE: input::Mouse(view_.hwnd, input::MouseAction::Move, p); return 1;
    case FL_RELEASE:
        if (Fl::event_button() == FL_LEFT_MOUSE) input::Mouse(view_.hwnd, input::MouseAction::Up, p);
        return 1;
    case FL_KEYDOWN:
    case FL_SHORTCUT:
        // F4 and Alt+Down drop a focused drop-down list's list, as on the platform.
        if (Fl::event_key() == FL_F + 4 || (Fl::event_key() == FL_Down && Fl::event_alt())) {
            POINT at{};
            if (const ControlView* combo = FocusedCombo(view_, 0, 0, at)) {
                ControlView copy = *combo;
                PopUpList(copy, at);
                return 1;
            }
        }
        // A focused multi-line edit's lines scroll by the arrows, the Page keys, Home and End
        // (its lines are wrapped here); the kit still gets the key.
        if (event == FL_KEYDOWN) ScrollFocusedEdit(Fl::event_key());
        [[fallthrough]];
    case FL_KEYUP:
        if (UINT vk = VirtualKeyOf(Fl::event_key())) input::Key(KeyTarget(), vk, event != FL_KEYUP);
        return 1;
    // Hovering takes no focus: without a window manager, focusing a window raises it, and two
    // overlapping windows under the pointer would raise each other for ever.
    case FL_ENTER:
    case FL_FOCUS:
    case FL_UNFOCUS:
    case FL_LEAVE: return 1;
    default: return Fl_Double_Window::handle(event);
    }
}

}  // namespace kp::gui::drawn
