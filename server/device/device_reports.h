// Where a feature reports: the errors of the device and the texts fired to the clients now (on
// the calling thread).
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

class DeviceReports {
public:
    virtual HRESULT ReportError(HRESULT code, const char* detail) = 0;
    virtual HRESULT FireText(const std::string& text) = 0;

protected:
    ~DeviceReports() = default;
};

}  // namespace qxs
