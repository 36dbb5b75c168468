// The FLTK window that shows one top-level dialog of the kit: it draws the dialog's view and
// turns a person's mouse and keys into the kit's input injection.
#pragma once

#include <FL/Fl_Double_Window.H>

#include "platform/gui/kit_view.h"

namespace kp::gui::drawn {

class DialogWindow : public Fl_Double_Window {
public:
    explicit DialogWindow(const ControlView& view);
    void SetView(const ControlView& view);
    HWND Dialog() const { return view_.hwnd; }

protected:
    void draw() override;
    int handle(int event) override;

private:
    // The control that takes a press at `p` (client pixels) as the kit routes it, with its top
    // left corner in `at`; null for the dialog itself.
    const ControlView* ControlAt(const ControlView& dialog, int ox, int oy, int px, int py, POINT& at) const;
    // The drop-down list that has the kit's focus, with its top left corner in `at`.
    const ControlView* FocusedCombo(const ControlView& dialog, int ox, int oy, POINT& at) const;
    // The focused control of `kind`, with its top left corner in `at`.
    const ControlView* Focused(const ControlView& dialog, int ox, int oy, POINT& at, Kind kind) const;
    // Scrolls a multi-line edit to show line `top` first, within its lines.
    void ScrollEditTo(const ControlView& edit, int top);
    // A press at `p` (control client pixels) on a multi-line edit's scroll bar scrolls it: a line
    // at the arrows, a box less a line beside the thumb. False when the press lies elsewhere.
    bool EditBarPress(const ControlView& edit, POINT p);
    // The scroll a key gives a focused multi-line edit; false when it gives none.
    bool ScrollFocusedEdit(int key);
    // Drops the list below the field and passes a person's pick on as the kit's selection.
    void PopUpList(const ControlView& combo, POINT at);
    // The dialog a key press belongs to.
    HWND KeyTarget() const;

    ControlView view_;
};

}  // namespace kp::gui::drawn
