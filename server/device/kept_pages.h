// The status pages kept for a feature: the one the status path kept, and the one a polled
// driver stored.
#pragma once

#include "platform/base/types.h"

namespace qxs {

class KeptPages {
public:
    // The page the status path kept last.
    virtual const BYTE* KeptPage() const = 0;
    // The page a polled driver stored last; false when there is none.
    virtual bool StoredPage(BYTE* page) = 0;

protected:
    ~KeptPages() = default;
};

}  // namespace qxs
