// The microscope device's laser side: the serial text laser link ("LASER" commands and the
// poller) and laser power through the intensity library ("AOM" commands). One object per
// microscope device, made by the program's device services factory.
#pragma once

#include <memory>
#include <string>

#include "server/device/laser_service_hooks.h"

namespace qxs {

class CPollingEventManager;

class MicroscopeLaserServices : public LaserServiceHooks {
public:
    MicroscopeLaserServices();
    ~MicroscopeLaserServices() override;

    HRESULT GetLaserStringData(CKavroQxDevice& device, BSTR command, BSTR* reply) override;
    HRESULT SendLaserStringData(CKavroQxDevice& device, BSTR command) override;
    HRESULT AOMReceiveProcess(CKavroQxDevice& device, BSTR command, BSTR* reply) override;
    HRESULT AOMSendProcess(CKavroQxDevice& device, BSTR command) override;
    HRESULT OnPollingTimer(CKavroQxDevice& device) override;
    void Release(CKavroQxDevice& device) override;

    // The serial link.
    HRESULT SendLaser(CKavroQxDevice& device, const std::string& command);
    HRESULT GetLaser(CKavroQxDevice& device, const std::string& command, std::string& reply);
    HRESULT PollLaserStatus(CKavroQxDevice& device);
    // Laser power.
    HRESULT AomSend(CKavroQxDevice& device, const std::string& command);
    HRESULT AomReceive(CKavroQxDevice& device, const std::string& command, std::string& reply);

    int m_nLaserPort = 0;
    int m_bLaserConnected = 0;
    int m_nLaserPending = 0;
    int m_nLaserReplyPort = -1;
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
    void ReleaseAomInit();
};

// Releases the process-wide intensity control object, whoever holds an initialisation (teardown).
void ReleaseAOMControl();

}  // namespace qxs
