// Reads a rectangle of the screen of an X display (kept apart from the tests: Xlib's macros).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kp::testing {

struct ScreenArea {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct Screenshot {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
    uint32_t At(int screenX, int screenY) const
    {
        return pixels[size_t(screenY - top) * size_t(width) + size_t(screenX - left)];
    }
};

// The smallest rectangle (screen pixels) that holds every dark pixel of `shot` (text drawn in
// black, whatever its background); empty when there is none.
inline ScreenArea InkBox(const Screenshot& shot)
{
    ScreenArea ink{shot.left + shot.width, shot.top + shot.height, shot.left, shot.top};
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t p = shot.pixels[size_t(y) * size_t(shot.width) + size_t(x)];
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) >= 3 * 96) continue;
            ink.left = std::min(ink.left, shot.left + x);
            ink.top = std::min(ink.top, shot.top + y);
            ink.right = std::max(ink.right, shot.left + x + 1);
            ink.bottom = std::max(ink.bottom, shot.top + y + 1);
        }
    if (ink.right <= ink.left) ink = ScreenArea{};
    return ink;
}

// Empty pixels when the display cannot be opened.
Screenshot Grab(const std::string& display, int left, int top, int width, int height);

}  // namespace kp::testing
