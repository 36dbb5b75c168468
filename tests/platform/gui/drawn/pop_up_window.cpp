/*
 * Opens an X connection for this one call and walks the root window's direct children from the top
 * of the stack down, stopping at the first viewable override-redirect window; rect is written only
 * in that case.
 */
#include "tests/platform/gui/drawn/pop_up_window.h"

#include <X11/Xlib.h>

namespace kp::testing {

bool TopPopUp(const std::string& display, ScreenRect& rect)
{
    ::Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(dpy, root, &root, &parent, &children, &count)) {
        // Children come bottom first.
        for (unsigned i = count; i-- > 0 && !found;) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy, children[i], &a)) continue;
            if (a.map_state != IsViewable || !a.override_redirect) continue;
            rect = ScreenRect{a.x, a.y, a.width, a.height};
            found = true;
        }
        if (children) XFree(children);
    }
    XCloseDisplay(dpy);
    return found;
}

}  // namespace kp::testing
