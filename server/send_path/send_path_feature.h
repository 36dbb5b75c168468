// The send path's own steps as a feature of the device (the guards of the focus hold, the
// recipes, the keep-Z hold and the mirror are their own features): the simulator's windows, the
// objective record split and the debug line as a command arrives; the custom database chain
// once the port is open; the move waits before a send, and their end when the reply reader reads
// the move's reply or a device wait finds the axis idle; the settings-changed mark and the
// setting-modified texts after a command succeeded. Only send_path/, the feature list and tests
// include this.
#pragma once

#include <cstdint>

#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"
#include "server/send_path/send_path_device.h"
#include "server/send_path/send_path_state.h"

namespace qxs {


class SendPathFeature final : public DeviceFeature,
                              public ExchangeWatcher,
                              public ReplySideReader {
public:
    SendPathFeature(DeviceRequests& requests, DeferredPosts& posts, StatusCheckPage& checkpage, DeviceSlot& slot,
                    DeviceReports& reports, ControllerFacts& controller, OverlappedMode& overlap, SimulatorWindow& window,
                    SettingCache& cache, CommandQueue& queue, MirrorFeature* mirror)
        : dev_{requests, posts, checkpage, slot, reports, controller, overlap, window, cache, queue, mirror}
    {
    }

    bool TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr) override;
    uint64_t BeforeSend(const std::string& command) override;
    void AfterSucceeded(const std::string& command, const std::string& argument) override;
    void OnReplyRead(const Packet& reply) override;
    int AfterWaitRead() override;

    SendPathState& State() { return state_; }

private:
    bool TakeReceived(std::string& command, std::string& argument, HRESULT* hr);
    bool TakeWithPortOpen(std::string& command, std::string& argument, HRESULT* hr);

    SendPathDevice dev_;
    SendPathState state_;
};

}  // namespace qxs
