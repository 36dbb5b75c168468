// The keep-Z hold as a feature of the device: a fresh hold at each open, its timer joined at a
// close, the "21BC" command it takes, a new target after a move of Z, each new status page
// (which pauses the hold while something else moves Z and takes the target again when the
// objective changes) and its tick.
// Only keepz/ and its tests include this; other features use keep_z_hold.h.
#pragma once

#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"
#include "server/keepz/keep_z_device.h"
#include "server/keepz/keep_z_state.h"

namespace qxs {

class KeepZFeature final : public DeviceFeature,
                           public PortLifecycle {
public:
    KeepZFeature(DeviceRequests& requests, ControllerReads& reads, DeferredSteps& steps, KeptPages& kept,
                 DeviceSlot& slot, DeviceReports& reports, PortOpening& port, DeviceWaits& waits, ZHolders& zhold)
        : dev_{requests, reads, steps, kept, slot, reports, port, waits, zhold}
    {
        state_.feature = this;
    }

    void OnOpen() override;
    void OnClose() override;
    bool TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr) override;
    void AfterSucceeded(const std::string& command, const std::string& argument) override;
    void OnStatusPage(const BYTE* page) override;
    // The hold's one step: its tick.
    void DoDeferredWork(int step) override;

    KeepZState& State() { return state_; }
    // What it was handed of the device (its helpers take it whole).
    KeepZDevice& Device() { return dev_; }

private:
    KeepZDevice dev_;
    KeepZState state_;
};

}  // namespace qxs
