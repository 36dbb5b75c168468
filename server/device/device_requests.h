// The requests a feature makes of its device with the lock cookie the device holds, through the
// device's own calls (pseudo-commands, local answers, the cache and the features all apply).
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

protected:
    ~DeviceRequests() = default;
};

}  // namespace qxs
