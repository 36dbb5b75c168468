// How lines reach the microscope log thread: as thread message 1135 (wParam 1, the line as a
// BSTR in lParam) in the Part's terms. Until the thread message queues of the runtime are
// available this is the log's own queue with the same contract: a successful post hands the
// string to the log thread, a failed one leaves it with the caller.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/types.h"

namespace qxs::logqueue {

inline constexpr UINT kLogLineMessage = 1135;  // WM_USER + 111

// False once the queue is closed.
bool Post(BSTR line);
// Moves up to `max` waiting lines to `lines`. With `closeWhenEmpty`, finding the queue empty
// closes it, so every line posted before that is taken and every later post fails.
size_t Take(std::vector<BSTR>& lines, size_t max, bool closeWhenEmpty);

}  // namespace qxs::logqueue
