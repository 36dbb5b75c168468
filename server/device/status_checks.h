// The status path's looks at the pages, posted to the device's window. Every call may come from
// any thread.
#pragma once

namespace qxs {

class StatusChecks {
public:
    // The status path looks at the pages again.
    virtual void PostStatusCheck() = 0;
    // Removes one status check still queued, if any.
    virtual void DropStatusChecks() = 0;

protected:
    ~StatusChecks() = default;
};

}  // namespace qxs
