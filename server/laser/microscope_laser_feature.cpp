#include "server/laser/microscope_laser_feature.h"

#include <cstdio>

#include "server/commands/command_keywords.h"
#include "server/commands/command_text.h"
#include "server/device/feature_host.h"
#include "server/laser/polling_event_manager.h"
#include "server/laser/serial_laser_feature.h"
#include "server/log/debug_log.h"
#include "server/transport/serial_port.h"

namespace qxs {

MicroscopeLaserFeature::MicroscopeLaserFeature(FeatureHost& dev) : dev_(dev) {}

SerialLaserState& MicroscopeLaserFeature::SerialLines()
{
    if (!serialLines_) {
        SerialLaserFeature* serial = FindFeature<SerialLaserFeature>(dev_);
        serialLines_ = serial ? &serial->State() : &noSerialLines_;
    }
    return *serialLines_;
}

MicroscopeLaserFeature::~MicroscopeLaserFeature()
{
    // Normally the release has run; a device that never went through it still frees what it holds.
    m_pPollingManager.reset();
    if (m_nAcquiredPort >= 1) ReleaseSerialPort(m_nAcquiredPort);
    if (m_nAomInitCount > 0) ReleaseAomInit();
}

void MicroscopeLaserFeature::OnRelease()
{
    // The poller goes first: its thread is joined while this thread serves its calls.
    m_pPollingManager.reset();
    if (m_nAcquiredPort >= 1) ReleaseSerialPort(m_nAcquiredPort);
    m_nAcquiredPort = 0;
    m_bLaserConnected = 0;
    if (m_nAomInitCount > 0) ReleaseAomInit();
}

bool MicroscopeLaserFeature::TakeCommand(CommandStage stage, std::string& command, std::string&, HRESULT* hr)
{
    if (stage != CommandStage::BeforeOpen) return false;
    if (BeginsWith(command, send_keyword::kAom)) {
        const HRESULT sent = AomSend(dev_, command);
        char line[512];
        std::snprintf(line, sizeof line, "--Send[%s]--", command.c_str());
        WriteDebugLog("AOMSendProcess", line, 1, dev_.Slot());
        *hr = dev_.ReportError(sent, "");
        return true;
    }
    if (BeginsWith(command, send_keyword::kLaser)) {
        *hr = dev_.ReportError(SendLaser(dev_, command), "");
        return true;
    }
    return false;
}

bool MicroscopeLaserFeature::TakeRead(const std::string& command, std::string& reply, HRESULT* hr)
{
    if (BeginsWith(command, "AOM")) {
        *hr = AomReceive(dev_, command, reply);
        const std::string line = "Send[" + command + "], Receive[" + reply + "]";
        WriteDebugLog("AOMReceiveProcess", line.c_str(), 0, dev_.Slot());
        return true;
    }
    if (BeginsWith(command, "LASER")) {
        *hr = GetLaser(dev_, command, reply);
        return true;
    }
    return false;
}

bool MicroscopeLaserFeature::TakePoll(HRESULT* hr)
{
    *hr = PollLaserStatus(dev_);
    return true;
}

}  // namespace qxs
