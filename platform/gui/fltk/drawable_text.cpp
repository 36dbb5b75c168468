#include "platform/gui/fltk/drawable_text.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <dlfcn.h>

// The toolkit's current Xft font: exported by the library, declared only for its own sources.
extern void* fl_xftfont;

namespace kp::gui::drawn {

namespace {

constexpr char32_t kFirstFullWidth = 0xFF01, kLastFullWidth = 0xFF5E;
constexpr char32_t kFullWidthOffset = 0xFEE0;

// Xft's glyph test, reached through the Xft the toolkit already loaded, so the build needs no
// Xft headers. Null when the toolkit draws without Xft: then no full-width glyph is trusted.
using CharExists = int (*)(Display*, void*, unsigned);

CharExists GlyphTest()
{
    static const CharExists test = [] {
        void* xft = dlopen("libXft.so.2", RTLD_LAZY | RTLD_NOLOAD);
        return xft ? reinterpret_cast<CharExists>(dlsym(xft, "XftCharExists")) : nullptr;
    }();
    return test;
}

bool FontHas(char32_t c)
{
    CharExists test = GlyphTest();
    return test && fl_display && fl_xftfont && test(fl_display, fl_xftfont, unsigned(c)) != 0;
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
            const char32_t c = (char32_t(b(i) & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | char32_t(b(i + 2) & 0x3F);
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
