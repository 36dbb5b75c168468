// The focus hold as a feature of the device: no search at an open, and the commands it takes
// before anything else is made of them: the dedicated commands, the offset search, the guards
// that keep other commands from disturbing a search or the hold, and the mode a client sets;
// with the port open, a hold switch the controller already shows; the dedicated reads, the wait
// until the hold settles, and the fit table of an objective the nosepiece turned to.
// Only focus/, the feature list and tests include this; no other feature calls the focus hold.
#pragma once

#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"
#include "server/focus/focus_hold_device.h"
#include "server/focus/focus_hold_state.h"

namespace qxs {

class FocusHoldFeature final : public DeviceFeature,
                               public PortLifecycle,
                               public AnsweredReads,
                               public DeviceCallAnswerer {
public:
    FocusHoldFeature(DeviceRequests& requests, ControllerReads& reads, KeptPages& kept, DeviceSlot& slot,
                     DeviceReports& reports, PortOpening& port, ControllerFacts& controller, DeviceWaits& waits,
                     KeepZFeature* keepZ, RecipeFeature* recipes)
        : dev_{requests, reads, kept, slot, reports, port, controller, waits, keepZ, recipes}
    {
    }

    void OnOpen() override;
    bool TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr) override;
    bool TakeDedicatedRead(BSTR command, BSTR* reply, HRESULT* hr) override;
    bool AnswerWaitForLyra(LONG waitMs, LONG* value, LONG* status, HRESULT* hr) override;
    void OnStatusPage(const BYTE* page) override;
    void OnFirstStatusPage(const BYTE* page) override;

    FocusHoldState& State() { return state_; }

private:
    bool TakeSwitchAlreadySet(const std::string& command, HRESULT* hr);

    FocusHoldDevice dev_;
    FocusHoldState state_;
};

}  // namespace qxs
