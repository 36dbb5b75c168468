#include "platform/gui/fltk/drawable_text.h"

#include <FL/Fl.H>
#include <FL/x.H>

#if KP_HAS_XFT
// The toolkit's current Xft font, and Xft's glyph test: both exported by their libraries and
// declared here, so the build needs no Xft headers. Linked, not looked up at draw time: a lookup
// takes the loader's lock, which a thread loading a library may hold while it waits for drawing.
extern void* fl_xftfont;
extern "C" int XftCharExists(Display* display, void* font, unsigned ucs4);
#endif

namespace kp::gui::drawn {

namespace {

constexpr char32_t kFirstFullWidth = 0xFF01, kLastFullWidth = 0xFF5E;
constexpr char32_t kFullWidthOffset = 0xFEE0;

bool FontHas(char32_t c)
{
#if KP_HAS_XFT
    return fl_display && fl_xftfont && XftCharExists(fl_display, fl_xftfont, unsigned(c)) != 0;
#else
    (void)c;
    return false;  // no glyph of these is trusted
#endif
}

}  // namespace

std::string DrawableText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        // U+FF01..U+FF5E is EF BC 81 .. EF BD 9E in UTF-8.
        const auto b = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
        if (b(i) == 0xEF && i + 2 < utf8.size() && (b(i + 1) & 0xC0) == 0x80 && (b(i + 2) & 0xC0) == 0x80) {
            const char32_t c =
                (char32_t(b(i) & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | char32_t(b(i + 2) & 0x3F);
            if (c >= kFirstFullWidth && c <= kLastFullWidth && !FontHas(c)) {
                out += char(c - kFullWidthOffset);
                i += 2;
                continue;
            }
        }
        out += utf8[i];
    }
    return out;
}

}  // namespace kp::gui::drawn
