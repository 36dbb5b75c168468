// The reads a feature makes of the controller itself, with the lock cookie the device holds: a
// bare read, and the status codes read into their images.
//
// Every call runs on the device's own thread.
#pragma once

#include "idl/KavroQxS.h"
#include "platform/base/types.h"

namespace qxs {

class ControllerReads {
public:
    // A bare controller read: no pseudo-commands, no local answers, no cache, no rewrites.
    virtual HRESULT GetControllerString(BSTR command, BSTR* reply) = 0;
    // The 64-byte image a status code ("29AB", ...) reads into.
    virtual HRESULT QueryStatusCode(const char* command, BYTE* image) = 0;

protected:
    ~ControllerReads() = default;
};

}  // namespace qxs
