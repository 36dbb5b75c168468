/*
 * Passes GDI a positive height, which it reads as cell height.
 */
#include "simulator/gui/display_font.h"

namespace {
constexpr DWORD kDefaultCharset = 1;
}

HFONT CreateDisplayFont() { return CreateFontA(14, 0, 0, 0, 0, 0, 0, 0, kDefaultCharset, 0, 0, 0, 0, "Terminal"); }
