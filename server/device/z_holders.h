// Whether any feature moves Z by itself (a recipe run with Z locked).
#pragma once

namespace qxs {

class ZHolders {
public:
    virtual bool AnyFeatureHoldsZ() = 0;

protected:
    ~ZHolders() = default;
};

}  // namespace qxs
