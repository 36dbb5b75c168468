// The codes a call returns when the object's server has gone (ended, killed or unreachable), as
// against a failure the object itself reported.
#pragma once

#include "platform/base/errors.h"

namespace kp::com {

constexpr bool IsDisconnection(HRESULT hr)
{
    switch (hr) {
    case RPC_E_DISCONNECTED:
    case RPC_E_SERVER_DIED:
    case HRESULT(0x80010012u):  // RPC_E_SERVER_DIED_DNE
    case HRESULT(0x800401FDu):  // CO_E_OBJNOTCONNECTED
    case HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE):
    case HRESULT_FROM_WIN32(1726u):  // RPC_S_CALL_FAILED
    case HRESULT_FROM_WIN32(1727u):  // RPC_S_CALL_FAILED_DNE
        return true;
    default:
        return false;
    }
}

}  // namespace kp::com
