// The page the status path's last check read.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class StatusCheckPage {
public:
    virtual const BYTE* CheckPage() const = 0;
    // Reads the controller's latest page into the check page; false when there is none.
    virtual bool RefreshCheckPage() = 0;

protected:
    ~StatusCheckPage() = default;
};

}  // namespace qxs
