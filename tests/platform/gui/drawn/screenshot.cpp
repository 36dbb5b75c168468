/*
 * Copies a rectangle of the root window into a Screenshot over a connection opened for this one
 * call; position and size are filled in even when no pixels could be read.
 */
#include "tests/platform/gui/drawn/screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kp::testing {

Screenshot Grab(const std::string& display, int left, int top, int width, int height)
{
    Screenshot shot{left, top, width, height, {}};
    ::Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return shot;
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), left, top, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (image) {
        shot.pixels.reserve(size_t(width) * size_t(height));
        // Screenshot::At computes its index from this row by row order.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) shot.pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
        XDestroyImage(image);
    }
    XCloseDisplay(dpy);
    return shot;
}

}  // namespace kp::testing
