// The gate between an agile object's end and the status texts delivered through its window
// (the root and the laser unit). The object's last reference may be dropped on any thread: a
// pool thread running the server's release of the lock's client object, the window's own
// thread from inside a delivery, or the creating thread; meanwhile the window's thread may be
// delivering a text into it. So the window's procedure reaches the object only through a hold
// the gate gives while the object lives:
// - an object that counts its own references: the hold is a reference, refused once the count
//   has reached zero, so the object always ends after the delivery, on the thread that drops
//   the last reference, and nobody waits;
// - an aggregated object, whose count the outer object keeps: the hold only marks the delivery,
//   and the object's end on another thread waits for it (an end from inside the delivery, on
//   the window's own thread, cannot be held off; nor may the ending thread be one that the
//   delivery calls into).
// A text that arrives once the gate is closed is freed unread.
#pragma once

#include "client/root/kavro_qx_event.h"
#include "platform/com/runtime/unknwn.h"

// Opens the gate of `window`, which belongs to the calling thread, for `object`; `count` is
// the object's own reference count, null for an aggregated object.
void OpenStatusWindowGate(HWND window, IUnknown* object, LONG* count);

// Closes the gate of `window` from the object's end (before the window is destroyed): no hold
// is given after it.
void CloseStatusWindowGate(HWND window);

class StatusWindowHold {
public:
    explicit StatusWindowHold(HWND window);
    ~StatusWindowHold();
    StatusWindowHold(const StatusWindowHold&) = delete;
    StatusWindowHold& operator=(const StatusWindowHold&) = delete;

    explicit operator bool() const { return reference_ || marked_; }

private:
    HWND window_;
    IUnknown* reference_ = nullptr;
    bool marked_ = false;
};

// The window procedure of T's window (T's GetWindowProc): the message reaches T's message map
// only under a hold; without one a posted status text is freed.
template <class T>
LRESULT GatedStatusWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    StatusWindowHold hold(hwnd);
    if (!hold) {
        if (message == WM_QX_STATUS_TEXT) SysFreeString(ClaimPostedStatusText(hwnd, lParam));
        return 0;
    }
    // The hold's end may be the object's: nothing of it is touched after the message map.
    return T::WindowProc(hwnd, message, wParam, lParam);
}
