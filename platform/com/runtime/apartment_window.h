// The hidden window of a single-threaded apartment. Every incoming call queued to the STA
// posts one "doorbell" to it, so whatever loop the thread runs (GetMessage and
// DispatchMessage, MsgWaitForMultipleObjects and dispatch, the modal wait of an outgoing
// call) runs the calls in arrival order, interleaved with the thread's other posted messages.
#pragma once

#include <memory>

#include "platform/user/window_types.h"

namespace kp::com {

class Apartment;

// On the STA's thread. Null (with the last error set) when no window handle is left.
HWND CreateApartmentWindow(const std::shared_ptr<Apartment>& apartment);
// From any thread: makes the window's thread run the oldest queued call. False once the
// window is gone.
bool RingDoorbell(HWND window);

}  // namespace kp::com
