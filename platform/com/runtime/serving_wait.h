// The apartment's modal wait for every caller outside Apartment itself: `Row` names the row of
// docs/reentrancy.md that says what the waiting code holds, what can arrive meanwhile and why
// that is safe (platform/user/serving_wait.h has the message waits and says more). Whoever
// includes apartment.h has it.
#pragma once

#include <functional>

#include "platform/com/runtime/apartment.h"
#include "platform/user/serving_wait.h"

namespace kp::com {

template <int Row>
HRESULT ServingModalWait(const std::function<bool()>& done, void* doneEvent)
{
    return Apartment::WaitForReply(done, doneEvent);
}

}  // namespace kp::com
