// Waiting for what a drawn window shows: the drawing thread and the X server take their time.
#pragma once

#include "platform/base/clock.h"

namespace kp::testing {

// True as soon as `condition` holds, checked every 20 ms for up to `ms`.
template <class F>
bool WaitFor(F condition, int ms = 10000)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

}  // namespace kp::testing
