// The requests a feature makes of its device with the lock cookie the device holds: through the
// device's own calls (pseudo-commands, local answers, the cache and the features all apply), a
// bare controller read, and the status codes and cassette positions read from the controller.
//
// Every call runs on the device's own thread.
#pragma once

#include "idl/KavroQxS.h"
#include "platform/base/types.h"

namespace qxs {

class DeviceRequests {
public:
    virtual HRESULT GetString(BSTR command, BSTR* reply) = 0;
    virtual HRESULT GetLong(BSTR command, LONG* value) = 0;
    virtual HRESULT GetStatus(BSTR command, EnumStatus* value) = 0;
    virtual HRESULT SendString(BSTR command, BSTR argument) = 0;
    // A bare controller read: no pseudo-commands, no local answers, no cache, no rewrites.
    virtual HRESULT GetControllerString(BSTR command, BSTR* reply) = 0;
    // The 64-byte image a status code ("29AB", ...) reads into.
    virtual HRESULT QueryStatusCode(const char* command, BYTE* image) = 0;
    // The position of a cassette ("19A3", "19A4") from its reply; 0 when the read fails.
    virtual int GetTurretCode(const char* code) = 0;

protected:
    ~DeviceRequests() = default;
};

}  // namespace qxs
