// What the first full status read found of the controller.
#pragma once

namespace qxs {

struct ControllerFindings {
    int firmwareV500 = 0;  // both units run V5.00 or later
    int firmwareV510 = 0;  // the main unit runs V5.10 or later
    int piezoMounted = 0;
    int focusHoldUnitType = 0;  // 0 none, else 1 to 4
};

class ControllerFacts {
public:
    virtual const ControllerFindings& Controller() const = 0;

protected:
    ~ControllerFacts() = default;
};

}  // namespace qxs
