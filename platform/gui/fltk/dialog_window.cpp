#include "platform/gui/fltk/dialog_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/x.H>

#include <vector>

#include "platform/gui/fltk/control_painter.h"
#include "platform/gui/fltk/key_map.h"
#include "platform/gui/input_injection.h"

namespace kp::gui::drawn {

namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

void CloseBox(Fl_Widget* widget, void*)
{
    // A person's close box: the dialog decides (WM_CLOSE); the window stays until it goes.
    input::Close(static_cast<DialogWindow*>(widget)->Dialog());
}

}  // namespace

DialogWindow::DialogWindow(const ControlView& view)
    : Fl_Double_Window(view.screen.left, view.screen.top, Width(view.screen), Height(view.screen)), view_(view)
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
    if (x() != s.left || y() != s.top || w() != Width(s) || h() != Height(s)) resize(s.left, s.top, Width(s), Height(s));
    redraw();
}

void DialogWindow::draw()
{
    PaintBackground(w(), h());
    PaintChildren(view_, 0, 0);
}

const ControlView* DialogWindow::ComboAt(const ControlView& dialog, int ox, int oy, int px, int py) const
{
    for (const ControlView& c : dialog.children) {
        if (!c.visible || !c.enabled) continue;
        int x = ox + c.rect.left, y = oy + c.rect.top;
        bool inside = px >= x && py >= y && px < x + Width(c.rect) && py < y + Height(c.rect);
        if (!inside) continue;
        if (c.isDialog) return ComboAt(c, x, y, px, py);
        if (c.kind == Kind::ComboBox) return &c;
    }
    return nullptr;
}

void DialogWindow::PopUpList(const ControlView& combo)
{
    std::vector<Fl_Menu_Item> menu(combo.items.size() + 1);
    for (size_t i = 0; i < combo.items.size(); ++i) {
        menu[i] = Fl_Menu_Item{};
        menu[i].text = combo.items[i].c_str();
    }
    menu.back() = Fl_Menu_Item{};
    HWND hwnd = combo.hwnd;
    input::Focus(hwnd);
    const Fl_Menu_Item* picked = menu[0].popup(Fl::event_x(), Fl::event_y());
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
        if (const ControlView* combo = ComboAt(view_, 0, 0, p.x, p.y); combo && !combo->items.empty()) {
            ControlView copy = *combo;
            PopUpList(copy);
            return 1;
        }
        input::Mouse(view_.hwnd, input::MouseAction::Down, p);
        return 1;
    case FL_DRAG:
    case FL_MOVE: input::Mouse(view_.hwnd, input::MouseAction::Move, p); return 1;
    case FL_RELEASE:
        if (Fl::event_button() == FL_LEFT_MOUSE) input::Mouse(view_.hwnd, input::MouseAction::Up, p);
        return 1;
    case FL_KEYDOWN:
    case FL_SHORTCUT:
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
