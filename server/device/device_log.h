// Where a feature reports: the slot its log lines carry, the errors of the device, the texts
// fired to the clients now (on the calling thread) and the last results of the accessories.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

class DeviceLog {
public:
    // The slot the device serves: the log's device number.
    virtual int Slot() const = 0;
    virtual HRESULT ReportError(HRESULT code, const char* detail) = 0;
    virtual HRESULT FireText(const std::string& text) = 0;
    // The last result of an accessory (0 to 26) for get_LastError.
    virtual void SetAccessoryError(int accessory, int value) = 0;

protected:
    ~DeviceLog() = default;
};

}  // namespace qxs
