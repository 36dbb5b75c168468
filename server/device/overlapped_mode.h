// The device's overlapped mode: a command's call ends once it is sent.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class OverlappedMode {
public:
    virtual bool IsOverlapped() const = 0;
    // IKavroQxDevice::put_Overlapped.
    virtual HRESULT SetOverlapped(LONG on) = 0;

protected:
    ~OverlappedMode() = default;
};

}  // namespace qxs
