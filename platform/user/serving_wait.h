// The waits that run other work on the waiting thread: a send to a window of another thread or
// process (it runs the messages sent to the waiting thread), a message loop's retrieval (it
// runs those first, then hands out posted messages) and a wait for sent messages. Every such
// wait outside the platform's own message code goes through one of these, and `Row` names the
// row of docs/reentrancy.md that says what the waiting code holds, what can arrive meanwhile
// and why that is safe; tools/lint/serving_waits.sh holds the code to it. The apartment's modal
// wait is in platform/com/runtime/serving_wait.h. Whoever includes messages.h has these.
#pragma once

#include "platform/user/messages.h"

namespace kp::user {

template <int Row>
LRESULT ServingSendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                                   PDWORD_PTR result)
{
    return ::SendMessageTimeoutA(hwnd, message, wParam, lParam, flags, timeoutMs, result);
}

template <int Row>
LRESULT ServingSendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                                   PDWORD_PTR result)
{
    return ::SendMessageTimeoutW(hwnd, message, wParam, lParam, flags, timeoutMs, result);
}

// The A and W retrievals are one here: a message carries no text of its own.
template <int Row>
BOOL ServingGetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    return ::GetMessageW(msg, hwnd, filterMin, filterMax);
}

template <int Row>
BOOL ServingPeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    return ::PeekMessageW(msg, hwnd, filterMin, filterMax, removeFlags);
}

template <int Row>
DWORD ServingMsgWait(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask)
{
    return ::MsgWaitForMultipleObjects(count, handles, waitAll, milliseconds, wakeMask);
}

template <int Row>
int ServingSentMessages()
{
    return PumpSentMessages();
}

}  // namespace kp::user
