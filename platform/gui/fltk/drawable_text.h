// Texts as the current font can draw them. The dialogs' templates use full-width forms of ASCII
// characters (U+FF01 to U+FF5E), which the installed sans faces lack: such a character is drawn
// as its ASCII form instead of an empty box. Only what is drawn changes; the kit's text stays as
// the template gives it.
#pragma once

#include <string>
#include <string_view>

namespace kp::gui::drawn {

// `utf8` with every full-width form the current font (fl_font) has no glyph for replaced by its
// ASCII character. Call it on every text handed to the toolkit to draw or measure.
__attribute__((visibility("default"))) std::string DrawableText(std::string_view utf8);

}  // namespace kp::gui::drawn
