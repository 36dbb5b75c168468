/*
 * Picks an icon from the style's icon bits and paints it in layers: a disc or triangle first, then
 * the sign over it. Each step sets its own colour, so the order of the calls decides what stays
 * visible.
 */
#include "platform/gui/fltk/message_box_icon.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdint>

#include "platform/gui/fltk/message_box_layout.h"

namespace kp::gui::drawn {

namespace {

constexpr int kSize = 32;

// The casts keep the low byte of each shift: 0xF0C800 becomes 240, 200, 0.
Fl_Color Colour(uint32_t rgb) { return fl_rgb_color(uchar(rgb >> 16), uchar(rgb >> 8), uchar(rgb)); }

void Disc(uint32_t rgb, int x, int y)
{
    fl_color(Colour(rgb));
    fl_pie(x, y, kSize, kSize, 0, 360);
    fl_color(fl_darker(Colour(rgb)));
    fl_arc(x, y, kSize, kSize, 0, 360);
}

// A sign drawn as a big bold letter in the middle of the icon.
void Sign(const char* letter, Fl_Color colour, int x, int y, int dy = 0)
{
    fl_font(FL_HELVETICA_BOLD, 24);
    fl_color(colour);
    fl_draw(letter, x, y + dy, kSize, kSize, FL_ALIGN_CENTER, nullptr, 0);
}

void Cross(int x, int y)
{
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID | FL_CAP_ROUND, 4);
    // With a size of 32 the strokes run from offset 10 to offset 21, which leaves an even margin
    // inside the disc.
    fl_line(x + 10, y + 10, x + kSize - 11, y + kSize - 11);
    fl_line(x + kSize - 11, y + 10, x + 10, y + kSize - 11);
    // The line style is global drawing state; without this reset later outlines would be thick
    // too.
    fl_line_style(0);
}

void Triangle(int x, int y)
{
    fl_color(Colour(kWarningIconColour));
    fl_polygon(x + kSize / 2, y + 1, x + kSize - 1, y + kSize - 2, x, y + kSize - 2);
    fl_color(FL_BLACK);
    fl_loop(x + kSize / 2, y + 1, x + kSize - 1, y + kSize - 2, x, y + kSize - 2);
}

}  // namespace

void PaintBoxIcon(UINT type, int x, int y)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONQUESTION:
        Disc(kQuestionIconColour, x, y);
        Sign("?", FL_WHITE, x, y);
        break;
    case MB_ICONINFORMATION:
        Disc(kInformationIconColour, x, y);
        Sign("i", FL_WHITE, x, y);
        break;
    case MB_ICONERROR:
        Disc(kErrorIconColour, x, y);
        Cross(x, y);
        break;
    case MB_ICONWARNING:
        Triangle(x, y);
        // Moved down 3 pixels, because the triangle is wider towards its base.
        Sign("!", FL_BLACK, x, y, 3);
        break;
    default: break;
    }
}

}  // namespace kp::gui::drawn
