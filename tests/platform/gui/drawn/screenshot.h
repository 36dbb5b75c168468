// Reads a rectangle of the screen of an X display (kept apart from the tests: Xlib's macros).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kp::testing {

struct Screenshot {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
    uint32_t At(int screenX, int screenY) const
    {
        return pixels[size_t(screenY - top) * size_t(width) + size_t(screenX - left)];
    }
};

// Empty pixels when the display cannot be opened.
Screenshot Grab(const std::string& display, int left, int top, int width, int height);

}  // namespace kp::testing
