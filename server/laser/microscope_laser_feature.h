// The microscope device's laser side as a feature of the device: the serial text laser link
// ("LASER" commands and the poller) and laser power through the intensity library ("AOM"
// commands). It takes their sends once the server's recipe and lock steps have passed them and
// their reads, polls when the device's poller asks, and lets go of its port, poller and the
// intensity control when the device is released. Its overlapped laser sends leave their lines to
// the serial laser feature, which it asks for them once. Only laser/, the feature list and tests
// include this.
#pragma once

#include <memory>
#include <string>

#include "server/device/device_feature.h"
#include "server/device/feature_roles.h"
#include "server/laser/serial_laser_state.h"

namespace qxs {

class AccessoryResults;
class DeferredPosts;
class DeviceReports;
class DeviceSlot;
class DeviceWaits;
class OverlappedMode;
class PortMutex;
class PortOpening;
class SerialLaserFeature;
class CPollingEventManager;

class MicroscopeLaserFeature final : public DeviceFeature,
                                     public PortLifecycle,
                                     public AnsweredReads,
                                     public DeviceCallAnswerer {
public:
    MicroscopeLaserFeature(DeferredPosts& posts, DeviceSlot& slot, DeviceReports& reports, AccessoryResults& results,
                           PortOpening& port, OverlappedMode& overlap, DeviceWaits& waits, PortMutex& mutex,
                           SerialLaserFeature* serial);
    ~MicroscopeLaserFeature() override;

    bool TakeCommand(CommandStage stage, std::string& command, std::string& argument, HRESULT* hr) override;
    bool TakeRead(const std::string& command, std::string& reply, HRESULT* hr) override;
    bool TakePoll(HRESULT* hr) override;
    void OnRelease() override;

    // The serial link.
    HRESULT SendLaser(const std::string& command);
    HRESULT GetLaser(const std::string& command, std::string& reply);
    HRESULT PollLaserStatus();
    // Laser power.
    HRESULT AomSend(const std::string& command);
    HRESULT AomReceive(const std::string& command, std::string& reply);

    int m_nLaserPort = 0;
    int m_bLaserConnected = 0;
    int m_nPollingInterval = 500;
    std::unique_ptr<CPollingEventManager> m_pPollingManager;
    int m_nPowerControlType = -1;
    // The port "LASER_CON" acquired (0: none); released by "LASER_DIS" and teardown.
    int m_nAcquiredPort = 0;

    int m_nAomDeviceIndex = 0;
    int m_nAomInitCount = 0;
    int m_bAomInitialized = 0;
    double m_dAomVoltage1 = 0.0;
    double m_dAomVoltage2 = 0.0;
    double m_dAomVoltage3 = 0.0;

private:
    void StopPoller();
    // The lines the device's next reply read takes after an overlapped send: the serial laser
    // feature's; a device without it drops them.
    SerialLaserState& SerialLines();
    void ReleaseAomInit();

    DeferredPosts& posts_;
    DeviceSlot& slot_;
    DeviceReports& reports_;
    AccessoryResults& results_;
    PortOpening& port_;
    OverlappedMode& overlap_;
    DeviceWaits& waits_;
    PortMutex& mutex_;
    SerialLaserFeature* serial_;
    SerialLaserState noSerialLines_;
};

// Releases the process-wide intensity control object, whoever holds an initialisation (teardown).
void ReleaseAOMControl();

}  // namespace qxs
