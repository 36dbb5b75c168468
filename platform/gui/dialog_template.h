// Dialog templates as constexpr tables, in dialog units.
//
//   constexpr kp::gui::ControlTemplate kDemoControls[] = {
//       {IDC_GO, kp::gui::Kind::PushButton, "Go", 7, 7, 50, 14},
//       {IDC_HIDDEN, kp::gui::Kind::GroupBox, "4Laser", 13, 126, 59, 35, 0, WS_VISIBLE},
//   };
//   constexpr kp::gui::DialogTemplate kDemo{104, "Demo", 200, 120, WS_POPUP | WS_CAPTION, kDemoControls};
//
// A control row takes the style of its kind (visible, and a tab stop where the kind takes the
// focus) plus `style`, minus `notStyle`, as a resource script's "NOT WS_VISIBLE" does.
//
// Dialog units become pixels with fixed base units, whatever the font: 6 x 12 pixels, so one
// horizontal unit is 6/4 and one vertical unit 12/8 pixel, rounded to the nearest pixel.
#pragma once

#include <cstddef>

#include "platform/gui/gui_types.h"

namespace kp::gui {

enum class Kind : BYTE {
    PushButton,
    DefPushButton,
    CheckBox,         // BN_CLICKED only; the owner sets the check
    AutoCheckBox,     // toggles itself
    RadioButton,      // BN_CLICKED only
    AutoRadioButton,  // checks itself and clears the other auto radios of its group
    GroupBox,
    Static,
    Edit,
    ListBox,
    ComboBox,  // a drop-down list
    TrackBar,
    TabControl,
};

struct ControlTemplate {
    int id;
    Kind kind;
    const char* text;
    SHORT x, y, cx, cy;
    DWORD style = 0;
    DWORD notStyle = 0;
};

struct DialogTemplate {
    int id;
    const char* caption;
    SHORT cx, cy;
    DWORD style;  // WS_CHILD for a page, else a top-level dialog; WS_VISIBLE shows it at creation
    const ControlTemplate* controls;
    size_t count;
    const char* font = "MS Shell Dlg";
    int pointSize = 9;

    template <size_t N>
    constexpr DialogTemplate(int id_, const char* caption_, SHORT cx_, SHORT cy_, DWORD style_,
                             const ControlTemplate (&controls_)[N], const char* font_ = "MS Shell Dlg",
                             int pointSize_ = 9)
        : id(id_), caption(caption_), cx(cx_), cy(cy_), style(style_), controls(controls_), count(N), font(font_),
          pointSize(pointSize_)
    {
    }
};

inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 12;

constexpr LONG DluToPixelsX(int dlu) { return LONG((dlu * kBaseUnitX * 2 + (dlu >= 0 ? 4 : -4)) / 8); }
constexpr LONG DluToPixelsY(int dlu) { return LONG((dlu * kBaseUnitY * 2 + (dlu >= 0 ? 8 : -8)) / 16); }

// A control's rectangle in its dialog's client pixels; position and size are converted each
// on its own, as dialog creation does.
constexpr RECT PixelRect(const ControlTemplate& c)
{
    LONG left = DluToPixelsX(c.x), top = DluToPixelsY(c.y);
    return RECT{left, top, left + DluToPixelsX(c.cx), top + DluToPixelsY(c.cy)};
}

// The work area that top-level windows are centred in and kept inside.
inline constexpr RECT kWorkArea{0, 0, 1280, 1024};

// Makes `dialog` known by its id to CDialogImpl::Create (a module registers its own once).
KP_GUI_API void RegisterDialogTemplate(const DialogTemplate& dialog);

}  // namespace kp::gui
