#include "platform/gui/fltk/control_painter.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace kp::gui::drawn {

namespace {

constexpr int kFontSize = 12;

Fl_Color Background() { return fl_rgb_color(212, 208, 200); }

Fl_Color TextColor(const ControlView& c) { return c.enabled ? FL_BLACK : fl_rgb_color(128, 128, 128); }

void Text(const ControlView& c, const char* text, int x, int y, int w, int h, Fl_Align align)
{
    fl_font(FL_HELVETICA, kFontSize);
    fl_color(TextColor(c));
    fl_draw(text, x, y, w, h, Fl_Align(align | FL_ALIGN_CLIP | FL_ALIGN_INSIDE), nullptr, 0);
}

void Button(const ControlView& c, int x, int y, int w, int h)
{
    fl_draw_box(FL_UP_BOX, x, y, w, h, Background());
    if (c.kind == Kind::DefPushButton) {
        fl_color(FL_BLACK);
        fl_rect(x, y, w, h);
    }
    Text(c, c.text.c_str(), x, y, w, h, FL_ALIGN_CENTER);
}

void Mark(const ControlView& c, int x, int y, int w, int h)
{
    const int s = std::min(13, h);
    const int my = y + (h - s) / 2;
    const bool radio = c.kind == Kind::RadioButton || c.kind == Kind::AutoRadioButton;
    fl_draw_box(radio ? FL_ROUND_DOWN_BOX : FL_DOWN_BOX, x, my, s, s, FL_WHITE);
    if (c.check) {
        fl_color(FL_BLACK);
        if (radio) fl_pie(x + 4, my + 4, s - 8, s - 8, 0, 360);
        else fl_rectf(x + 3, my + 3, s - 6, s - 6);
    }
    Text(c, c.text.c_str(), x + s + 4, y, w - s - 4, h, FL_ALIGN_LEFT);
}

void Group(const ControlView& c, int x, int y, int w, int h)
{
    fl_font(FL_HELVETICA, kFontSize);
    const int half = fl_height() / 2;
    fl_draw_box(FL_ENGRAVED_FRAME, x, y + half, w, h - half, Background());
    if (!c.text.empty()) {
        int tw = std::min(w - 12, int(fl_width(c.text.c_str())) + 4);
        fl_color(Background());
        fl_rectf(x + 6, y, tw, fl_height());
        Text(c, c.text.c_str(), x + 8, y, tw, fl_height(), FL_ALIGN_LEFT);
    }
}

// The scroll bar is painted here rather than made an Fl_Scrollbar: the kit's scroll position is
// what the pages and tests read, and the kit turns presses on the bar into scrolls itself.
void ScrollBar(const ControlView& c, int x, int y, int w, int h)
{
    const int bx = x + w - kScrollBarWidth;
    fl_color(fl_rgb_color(236, 233, 216));
    fl_rectf(bx, y, kScrollBarWidth, h);
    fl_draw_box(FL_UP_BOX, bx, y, kScrollBarWidth, kScrollBarWidth, Background());
    fl_draw_box(FL_UP_BOX, bx, y + h - kScrollBarWidth, kScrollBarWidth, kScrollBarWidth, Background());
    fl_color(TextColor(c));
    const int cx = bx + kScrollBarWidth / 2;
    fl_polygon(cx - 4, y + 10, cx + 4, y + 10, cx, y + 5);
    fl_polygon(cx - 4, y + h - 10, cx + 4, y + h - 10, cx, y + h - 5);
    const RECT thumb = ScrollThumbRect(c);
    fl_draw_box(FL_UP_BOX, x + thumb.left, y + thumb.top, thumb.right - thumb.left, thumb.bottom - thumb.top,
                Background());
}

void List(const ControlView& c, int x, int y, int w, int h)
{
    fl_draw_box(FL_DOWN_BOX, x, y, w, h, FL_WHITE);
    const int rows = ListRows(c.rect);
    const bool scrolls = int(c.items.size()) > rows;
    const int rowWidth = scrolls ? w - kScrollBarWidth - 2 : w - 4;
    for (int r = 0; r < rows; ++r) {
        const size_t i = size_t(c.topIndex + r);
        if (i >= c.items.size()) break;
        int ry = y + 2 + r * kListRowHeight;
        if (int(i) == c.selection) {
            fl_color(fl_rgb_color(10, 36, 106));
            fl_rectf(x + 2, ry, rowWidth, kListRowHeight);
            fl_font(FL_HELVETICA, kFontSize);
            fl_color(FL_WHITE);
            fl_draw(c.items[i].c_str(), x + 4, ry, rowWidth - 4, kListRowHeight, Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_CLIP));
        } else {
            Text(c, c.items[i].c_str(), x + 4, ry, rowWidth - 4, kListRowHeight, FL_ALIGN_LEFT);
        }
    }
    if (scrolls) ScrollBar(c, x, y, w, h);
}

void Combo(const ControlView& c, int x, int y, int w, int h)
{
    fl_draw_box(FL_DOWN_BOX, x, y, w, h, FL_WHITE);
    const int bw = std::min(16, w);
    fl_draw_box(FL_UP_BOX, x + w - bw - 2, y + 2, bw, h - 4, Background());
    fl_color(FL_BLACK);
    int cx = x + w - bw / 2 - 2, cy = y + h / 2;
    fl_polygon(cx - 4, cy - 2, cx + 4, cy - 2, cx, cy + 3);
    if (c.selection >= 0 && c.selection < int(c.items.size()))
        Text(c, c.items[size_t(c.selection)].c_str(), x + 4, y, w - bw - 8, h, FL_ALIGN_LEFT);
}

void Track(const ControlView& c, int x, int y, int w, int h)
{
    const int inner = w - 2 * kTrackInset;
    fl_draw_box(FL_DOWN_BOX, x + kTrackInset, y + h / 2 - 2, std::max(inner, 1), 4, FL_WHITE);
    int span = c.rangeMax - c.rangeMin;
    int tx = x + kTrackInset + (span > 0 ? (c.position - c.rangeMin) * inner / span : 0);
    fl_draw_box(FL_UP_BOX, tx - 5, y + 2, 10, h - 4, Background());
}

void Tabs(const ControlView& c, int x, int y, int w, int h)
{
    fl_draw_box(FL_UP_FRAME, x, y + kTabHeaderHeight - 2, w, h - kTabHeaderHeight + 2, Background());
    const bool overflow = TabsOverflow(c.items, w);
    const RECT left = TabArrowRect(c.rect, 0), right = TabArrowRect(c.rect, 1);
    fl_push_clip(x, y, overflow ? left.left : w, kTabHeaderHeight);
    for (int i = std::max(0, c.topIndex); i < int(c.items.size()); ++i) {
        RECT r = TabHeaderRect(c, i);
        int top = i == c.selection ? 0 : 2;
        fl_draw_box(FL_UP_BOX, x + r.left, y + r.top + top, r.right - r.left, r.bottom - r.top - top, Background());
        Text(c, c.items[size_t(i)].c_str(), x + r.left, y + r.top + top, r.right - r.left, r.bottom - r.top - top,
             FL_ALIGN_CENTER);
    }
    fl_pop_clip();
    if (!overflow) return;
    for (int which = 0; which < 2; ++which) {
        const RECT& a = which == 0 ? left : right;
        fl_draw_box(FL_UP_BOX, x + a.left, y + a.top, a.right - a.left, a.bottom - a.top, Background());
        const int cx = x + (a.left + a.right) / 2, cy = y + (a.top + a.bottom) / 2;
        fl_color(TextColor(c));
        if (which == 0) fl_polygon(cx + 2, cy - 4, cx + 2, cy + 4, cx - 2, cy);
        else fl_polygon(cx - 2, cy - 4, cx - 2, cy + 4, cx + 2, cy);
    }
}

void Control(const ControlView& c, int x, int y, int w, int h)
{
    switch (c.kind) {
    case Kind::PushButton:
    case Kind::DefPushButton: Button(c, x, y, w, h); break;
    case Kind::CheckBox:
    case Kind::AutoCheckBox:
    case Kind::RadioButton:
    case Kind::AutoRadioButton: Mark(c, x, y, w, h); break;
    case Kind::GroupBox: Group(c, x, y, w, h); break;
    case Kind::Static:
        if (c.hasBrush) {
            fl_color(fl_rgb_color(uchar(c.brush & 0xFF), uchar((c.brush >> 8) & 0xFF), uchar((c.brush >> 16) & 0xFF)));
            fl_rectf(x, y, w, h);
        }
        Text(c, c.text.c_str(), x, y, w, h, Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP));
        break;
    case Kind::Edit:
        fl_draw_box(FL_DOWN_BOX, x, y, w, h, c.readOnly || !c.enabled ? Background() : FL_WHITE);
        Text(c, c.text.c_str(), x + 3, y, w - 6, h, FL_ALIGN_LEFT);
        if (c.focused) {
            fl_font(FL_HELVETICA, kFontSize);
            int cx = x + 3 + std::min(int(fl_width(c.text.c_str())), w - 8);
            fl_color(FL_BLACK);
            fl_yxline(cx, y + 3, y + h - 4);
        }
        break;
    case Kind::ListBox: List(c, x, y, w, h); break;
    case Kind::ComboBox: {
        const RECT field = ComboFieldRect(RECT{x, y, x + w, y + h});
        Combo(c, x, y, w, field.bottom - field.top);
        break;
    }
    case Kind::TrackBar: Track(c, x, y, w, h); break;
    case Kind::TabControl: Tabs(c, x, y, w, h); break;
    }
}

}  // namespace

void PaintBackground(int width, int height)
{
    fl_color(Background());
    fl_rectf(0, 0, width, height);
}

void PaintChildren(const ControlView& dialog, int ox, int oy)
{
    for (const ControlView& c : dialog.children) {
        if (!c.visible) continue;
        const int x = ox + c.rect.left, y = oy + c.rect.top;
        const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
        if (w <= 0 || h <= 0) continue;
        if (c.isDialog) {
            fl_push_clip(x, y, w, h);
            PaintChildren(c, x, y);
            fl_pop_clip();
            continue;
        }
        fl_push_clip(x, y, w, h);
        Control(c, x, y, w, h);
        fl_pop_clip();
    }
}

}  // namespace kp::gui::drawn
