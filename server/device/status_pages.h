// The status pages a feature reads: the page the status path kept, the page the last check read,
// and the pages the controller's link holds.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class StatusPages {
public:
    // The page the status path kept last, and the page the last check read.
    virtual const BYTE* KeptPage() const = 0;
    virtual const BYTE* CheckPage() const = 0;
    // Reads the latest page into the check page; false when there is none.
    virtual bool RefreshCheckPage() = 0;
    // The latest page, when there is one, becomes the check page; else it stays as it was.
    virtual void TakeLatestAsCheckPage() = 0;
    // The page a polled driver stored last, and the controller's latest page; false when none.
    virtual bool StoredPage(BYTE* page) = 0;
    virtual bool LatestPage(BYTE* page) = 0;

protected:
    ~StatusPages() = default;
};

}  // namespace qxs
