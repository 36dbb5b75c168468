// The controller's latest status page, read now.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class LatestPages {
public:
    // The controller's latest page; false when there is none.
    virtual bool LatestPage(BYTE* page) = 0;
    // The latest page, when there is one, becomes the check page; else it stays as it was.
    virtual void TakeLatestAsCheckPage() = 0;

protected:
    ~LatestPages() = default;
};

}  // namespace qxs
