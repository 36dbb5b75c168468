// The last results of the accessories, which get_LastError hands the clients.
#pragma once

namespace qxs {

class AccessoryResults {
public:
    // The last result of an accessory (0 to 26).
    virtual void SetAccessoryError(int accessory, int value) = 0;

protected:
    ~AccessoryResults() = default;
};

}  // namespace qxs
