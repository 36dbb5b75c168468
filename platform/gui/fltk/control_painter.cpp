#include "platform/gui/fltk/control_painter.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "platform/gui/fltk/drawable_text.h"

namespace kp::gui::drawn {

namespace {

// Every control is painted here rather than made an FLTK widget: the kit's control state is
// the one truth the pages and tests read, and the kit routes a person's input itself (the
// drop-down list alone opens the toolkit's own pulldown, which holds no state).

Fl_Color Background() { return fl_rgb_color(212, 208, 200); }

Fl_Color TextColor(const ControlView& c) { return c.enabled ? FL_BLACK : fl_rgb_color(128, 128, 128); }
// A field a person types or picks into is white while it takes input, the face colour while not.
Fl_Color FieldColor(const ControlView& c) { return c.enabled ? FL_WHITE : Background(); }

// The dotted rectangle that shows where the keys go.
void FocusRect(int x, int y, int w, int h)
{
    if (w <= 2 || h <= 2) return;
    fl_color(FL_BLACK);
    fl_line_style(FL_DOT);
    fl_rect(x, y, w, h);
    fl_line_style(0);
}
bool ShowsFocus(const ControlView& c) { return c.focused && c.enabled; }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

bool PushLike(const ControlView& c) { return (c.style & BS_PUSHLIKE) != 0; }
bool IsMark(const ControlView& c)
{
    return c.kind == Kind::CheckBox || c.kind == Kind::AutoCheckBox || c.kind == Kind::RadioButton ||
           c.kind == Kind::AutoRadioButton;
}
bool IsRadio(const ControlView& c) { return c.kind == Kind::RadioButton || c.kind == Kind::AutoRadioButton; }

// The text boxes of each kind (control client pixels); painting and Labels share them.
RECT ButtonTextBox(int w, int h) { return RECT{3, 2, w - 3, h - 2}; }
int MarkSize(int h) { return std::min(13, h); }
RECT MarkTextBox(int w, int h) { return RECT{MarkSize(h) + 4, 0, w, h}; }
RECT GroupTextBox(int w)
{
    UseTextFont();
    return RECT{8, 0, w - 6, fl_height()};
}
int ComboButtonWidth(int w) { return std::min(16, w); }
RECT ComboTextBox(int w, int fieldHeight) { return RECT{4, 0, w - ComboButtonWidth(w) - 4, fieldHeight}; }
RECT TabTextBox(const RECT& header) { return RECT{header.left + 4, header.top + 2, header.right - 4, header.bottom}; }

void Text(const ControlView& c, const char* text, int x, int y, const RECT& box, Fl_Align align)
{
    UseTextFont();
    fl_color(TextColor(c));
    fl_draw(DrawableText(text).c_str(), x + box.left, y + box.top, Width(box), Height(box),
            Fl_Align(align | FL_ALIGN_CLIP | FL_ALIGN_INSIDE), nullptr, 0);
}

void Button(const ControlView& c, int x, int y, int w, int h)
{
    const bool down = PushLike(c) && c.check;
    fl_draw_box(down ? FL_DOWN_BOX : FL_UP_BOX, x, y, w, h, Background());
    if (c.kind == Kind::DefPushButton) {
        fl_color(FL_BLACK);
        fl_rect(x, y, w, h);
    }
    const int shift = down ? 1 : 0;  // a pressed-in face shows its text pressed in too
    Text(c, c.text.c_str(), x + shift, y + shift, ButtonTextBox(w, h), FL_ALIGN_CENTER);
    if (ShowsFocus(c)) FocusRect(x + 3, y + 3, w - 6, h - 6);
}

void Mark(const ControlView& c, int x, int y, int w, int h)
{
    const int s = MarkSize(h);
    const int my = y + (h - s) / 2;
    const bool radio = IsRadio(c);
    fl_draw_box(radio ? FL_ROUND_DOWN_BOX : FL_DOWN_BOX, x, my, s, s, FieldColor(c));
    if (c.check) {
        fl_color(TextColor(c));
        if (radio) fl_pie(x + 4, my + 4, s - 8, s - 8, 0, 360);
        else fl_rectf(x + 3, my + 3, s - 6, s - 6);
    }
    const RECT box = MarkTextBox(w, h);
    Text(c, c.text.c_str(), x, y, box, FL_ALIGN_LEFT);
    if (ShowsFocus(c)) {
        const int tw = std::min(Width(box) + 3, int(fl_width(c.text.c_str())) + 6);
        FocusRect(x + box.left - 3, y, tw, h);
    }
}

void Group(const ControlView& c, int x, int y, int w, int h)
{
    UseTextFont();
    const int half = fl_height() / 2;
    fl_draw_box(FL_ENGRAVED_FRAME, x, y + half, w, h - half, Background());
    if (!c.text.empty()) {
        const RECT box = GroupTextBox(w);
        const int tw = std::min(Width(box), int(fl_width(DrawableText(c.text).c_str())));
        fl_color(Background());
        fl_rectf(x + box.left - 2, y, tw + 4, fl_height());
        Text(c, c.text.c_str(), x, y, box, FL_ALIGN_LEFT);
    }
}

void Static(const ControlView& c, int x, int y, int w, int h)
{
    if (c.hasBrush) {
        fl_color(fl_rgb_color(uchar(c.brush & 0xFF), uchar((c.brush >> 8) & 0xFF), uchar((c.brush >> 16) & 0xFF)));
        fl_rectf(x, y, w, h);
    }
    // A bordered static (a frame of a picture) shows a one-pixel line round its rectangle.
    if (c.style & WS_BORDER) {
        fl_color(FL_BLACK);
        fl_rect(x, y, w, h);
    }
    Text(c, c.text.c_str(), x, y, RECT{0, 0, w, h}, Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP));
}

// The scroll bar is painted here rather than made an Fl_Scrollbar: the kit's scroll position is
// what the pages and tests read, and the kit turns presses on the bar into scrolls itself.
void ScrollBar(const ControlView& c, int x, int y, int w, int h, const RECT& thumb)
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
    fl_draw_box(FL_UP_BOX, x + thumb.left, y + thumb.top, Width(thumb), Height(thumb), Background());
}

void List(const ControlView& c, int x, int y, int w, int h)
{
    fl_draw_box(FL_DOWN_BOX, x, y, w, h, FieldColor(c));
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
            UseTextFont();
            fl_color(FL_WHITE);
            fl_draw(DrawableText(c.items[i]).c_str(), x + 4, ry, rowWidth - 4, kListRowHeight,
                    Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_CLIP));
        } else {
            Text(c, c.items[i].c_str(), x, ry, RECT{4, 0, rowWidth, kListRowHeight}, FL_ALIGN_LEFT);
        }
    }
    if (scrolls) ScrollBar(c, x, y, w, h, ScrollThumbRect(c));
    if (ShowsFocus(c)) {
        // Round the selected row while it is shown, else round the rows.
        const int r = c.selection - c.topIndex;
        if (c.selection >= 0 && r >= 0 && r < rows) FocusRect(x + 2, y + 2 + r * kListRowHeight, rowWidth, kListRowHeight);
        else FocusRect(x + 2, y + 2, rowWidth, h - 4);
    }
}

void Combo(const ControlView& c, int x, int y, int w, int h)
{
    fl_draw_box(FL_DOWN_BOX, x, y, w, h, FieldColor(c));
    const int bw = ComboButtonWidth(w);
    fl_draw_box(FL_UP_BOX, x + w - bw - 2, y + 2, bw, h - 4, Background());
    fl_color(TextColor(c));
    int cx = x + w - bw / 2 - 2, cy = y + h / 2;
    fl_polygon(cx - 4, cy - 2, cx + 4, cy - 2, cx, cy + 3);
    if (c.selection >= 0 && c.selection < int(c.items.size()))
        Text(c, c.items[size_t(c.selection)].c_str(), x, y, ComboTextBox(w, h), FL_ALIGN_LEFT);
    if (ShowsFocus(c)) {
        const RECT box = ComboTextBox(w, h);
        FocusRect(x + box.left - 2, y + 3, Width(box) + 4, h - 6);
    }
}

void Track(const ControlView& c, int x, int y, int w, int h)
{
    const int inner = w - 2 * kTrackInset;
    int span = c.rangeMax - c.rangeMin;
    int tx = x + kTrackInset + (span > 0 ? (c.position - c.rangeMin) * inner / span : 0);
    if (c.enabled) {
        fl_draw_box(FL_DOWN_BOX, x + kTrackInset, y + h / 2 - 2, std::max(inner, 1), 4, FL_WHITE);
        fl_draw_box(FL_UP_BOX, tx - 5, y + 2, 10, h - 4, Background());
    } else {
        // Disabled, the channel and the thumb are flat grey outlines, the thumb pale inside.
        fl_color(TextColor(c));
        fl_rect(x + kTrackInset, y + h / 2 - 2, std::max(inner, 1), 4);
        fl_color(fl_rgb_color(236, 233, 216));
        fl_rectf(tx - 5, y + 2, 10, h - 4);
        fl_color(TextColor(c));
        fl_rect(tx - 5, y + 2, 10, h - 4);
    }
    if (ShowsFocus(c)) FocusRect(x, y, w, h);
}

void Tabs(const ControlView& c, int x, int y, int w, int h)
{
    fl_draw_box(FL_UP_FRAME, x, y + kTabHeaderHeight - 2, w, h - kTabHeaderHeight + 2, Background());
    const bool overflow = TabsOverflow(c.items, w);
    const RECT left = TabArrowRect(c.rect, 0), right = TabArrowRect(c.rect, 1);
    fl_push_clip(x, y, overflow ? left.left : w, kTabHeaderHeight);
    for (int i = std::max(0, c.topIndex); i < int(c.items.size()); ++i) {
        RECT r = TabHeaderRect(c, i);
        if (i != c.selection) r.top += 2;
        fl_draw_box(FL_UP_BOX, x + r.left, y + r.top, Width(r), Height(r), Background());
        Text(c, c.items[size_t(i)].c_str(), x, y, TabTextBox(r), FL_ALIGN_CENTER);
        if (i == c.selection && ShowsFocus(c)) FocusRect(x + r.left + 3, y + r.top + 3, Width(r) - 6, Height(r) - 5);
    }
    fl_pop_clip();
    if (!overflow) return;
    for (int which = 0; which < 2; ++which) {
        const RECT& a = which == 0 ? left : right;
        fl_draw_box(FL_UP_BOX, x + a.left, y + a.top, Width(a), Height(a), Background());
        const int cx = x + (a.left + a.right) / 2, cy = y + (a.top + a.bottom) / 2;
        fl_color(TextColor(c));
        if (which == 0) fl_polygon(cx + 2, cy - 4, cx + 2, cy + 4, cx - 2, cy);
        else fl_polygon(cx - 2, cy - 4, cx - 2, cy + 4, cx + 2, cy);
    }
}

// A multi-line edit wraps its text at its width and shows it from its first shown line.
void MultiLineEdit(const ControlView& c, int x, int y, int w, int h)
{
    UseTextFont();
    const int lineHeight = fl_height();
    const int limit = EditScrollLimit(c);
    const int textWidth = EditTextWidth(c);
    fl_push_clip(x + 2, y + 2, textWidth + 2, h - 4);
    Text(c, c.text.c_str(), x + 3, y + 2 - c.topIndex * lineHeight,
         RECT{0, 0, textWidth, std::max(h, (c.topIndex + EditRows(c)) * lineHeight)},
         Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP));
    fl_pop_clip();
    if (limit == 0) return;
    // The bar of a text longer than the box: arrows at either end, a thumb at the first line.
    ScrollBar(c, x, y, w, h, EditThumbRect(c));
}

void Edit(const ControlView& c, int x, int y, int w, int h)
{
    fl_draw_box(FL_DOWN_BOX, x, y, w, h, c.readOnly || !c.enabled ? Background() : FL_WHITE);
    if (c.style & ES_MULTILINE) {
        MultiLineEdit(c, x, y, w, h);
        return;
    }
    Text(c, c.text.c_str(), x + 3, y, RECT{0, 0, w - 6, h}, FL_ALIGN_LEFT);
    if (c.focused) {
        UseTextFont();
        int cx = x + 3 + std::min(int(fl_width(DrawableText(c.text).c_str())), w - 8);
        fl_color(FL_BLACK);
        fl_yxline(cx, y + 3, y + h - 4);
    }
}

void Control(const ControlView& c, int x, int y, int w, int h)
{
    if (IsMark(c) && PushLike(c)) {
        Button(c, x, y, w, h);
        return;
    }
    switch (c.kind) {
    case Kind::PushButton:
    case Kind::DefPushButton: Button(c, x, y, w, h); break;
    case Kind::CheckBox:
    case Kind::AutoCheckBox:
    case Kind::RadioButton:
    case Kind::AutoRadioButton: Mark(c, x, y, w, h); break;
    case Kind::GroupBox: Group(c, x, y, w, h); break;
    case Kind::Static: Static(c, x, y, w, h); break;
    case Kind::Edit: Edit(c, x, y, w, h); break;
    case Kind::ListBox: List(c, x, y, w, h); break;
    case Kind::ComboBox: Combo(c, x, y, w, Height(ComboFieldRect(RECT{x, y, x + w, y + h}))); break;
    case Kind::TrackBar: Track(c, x, y, w, h); break;
    case Kind::TabControl: Tabs(c, x, y, w, h); break;
    }
}

}  // namespace

// The dialogs' own face is a narrow proportional sans; the narrowest sans the platform installs
// (tools/install-deps.sh) comes nearest. Without it the font library picks its default sans.
constexpr const char* kTextFace = " DejaVu Sans Condensed";  // the blank: neither bold nor italic
constexpr Fl_Font kTextFont = FL_FREE_FONT;

void UseTextFont()
{
    // Chosen once: the largest size whose line is no taller than a base unit's height and whose
    // average letter (over the 52 letters, as dialog base units are measured) is no wider.
    static Fl_Fontsize size = 0;
    if (size == 0) {
        Fl::set_font(kTextFont, kTextFace);
        size = 6;
        for (Fl_Fontsize s = kBaseUnitY; s > 6; --s) {
            fl_font(kTextFont, s);
            const double letters = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
            if (fl_height() <= kBaseUnitY && letters / 52 <= kBaseUnitX) {
                size = s;
                break;
            }
        }
    }
    fl_font(kTextFont, size);
}

int EditRows(const ControlView& c)
{
    UseTextFont();
    return std::max(1, (Height(c.rect) - 4) / fl_height());
}

namespace {

// The wrapped lines of a multi-line edit's text at `width`.
int WrappedLines(const ControlView& c, int width)
{
    UseTextFont();
    int w = width, h = 0;
    fl_measure(DrawableText(c.text).c_str(), w, h, 0);
    return h / fl_height();
}

}  // namespace

int EditTextWidth(const ControlView& c)
{
    // The text wraps beside the bar when it cannot all be shown without one.
    const int whole = Width(c.rect) - 6;
    return WrappedLines(c, whole) > EditRows(c) ? whole - kScrollBarWidth : whole;
}

int EditScrollLimit(const ControlView& c) { return std::max(0, WrappedLines(c, EditTextWidth(c)) - EditRows(c)); }

RECT EditThumbRect(const ControlView& c)
{
    const int width = Width(c.rect), height = Height(c.rect);
    const int limit = EditScrollLimit(c), rows = EditRows(c);
    const int track = std::max(0, height - 2 * kScrollBarWidth);
    const int length = std::min(track, std::max(8, track * rows / (rows + limit)));
    const int top = kScrollBarWidth + (limit > 0 ? (track - length) * std::min(c.topIndex, limit) / limit : 0);
    return RECT{width - kScrollBarWidth, top, width, top + length};
}

std::vector<Label> Labels(const ControlView& c)
{
    std::vector<Label> out;
    const int w = Width(c.rect), h = Height(c.rect);
    if (c.isDialog || w <= 0 || h <= 0) return out;
    const auto drawn = [&out] {
        UseTextFont();  // the glyphs the texts are drawn with
        for (Label& label : out) label.text = DrawableText(label.text);
        return out;
    };
    if (IsMark(c) && PushLike(c)) {
        if (!c.text.empty()) out.push_back(Label{c.text, ButtonTextBox(w, h), false});
        return drawn();
    }
    switch (c.kind) {
    case Kind::PushButton:
    case Kind::DefPushButton:
        if (!c.text.empty()) out.push_back(Label{c.text, ButtonTextBox(w, h), false});
        break;
    case Kind::CheckBox:
    case Kind::AutoCheckBox:
    case Kind::RadioButton:
    case Kind::AutoRadioButton:
        if (!c.text.empty()) out.push_back(Label{c.text, MarkTextBox(w, h), false});
        break;
    case Kind::GroupBox:
        if (!c.text.empty()) out.push_back(Label{c.text, GroupTextBox(w), false});
        break;
    case Kind::Static:
        if (!c.text.empty()) out.push_back(Label{c.text, RECT{0, 0, w, h}, true});
        break;
    case Kind::ComboBox:
        // Every item may come to stand in the closed field.
        for (const std::string& item : c.items)
            out.push_back(Label{item, ComboTextBox(w, Height(ComboFieldRect(c.rect))), false});
        break;
    case Kind::TabControl:
        for (int i = 0; i < int(c.items.size()); ++i) {
            ControlView first = c;
            first.topIndex = i;  // each header as it stands when shown
            out.push_back(Label{c.items[size_t(i)], TabTextBox(TabHeaderRect(first, i)), false});
        }
        break;
    default: break;
    }
    return drawn();
}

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
        const int w = Width(c.rect), h = Height(c.rect);
        if (w <= 0 || h <= 0) continue;
        fl_push_clip(x, y, w, h);
        if (c.isDialog) PaintChildren(c, x, y);
        else Control(c, x, y, w, h);
        fl_pop_clip();
    }
}

}  // namespace kp::gui::drawn
