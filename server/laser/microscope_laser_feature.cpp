/*
 * Connects the microscope's laser link and laser power to the device's command, read, poll and
 * release steps. Each step is offered a command and sorts it by its first letters: true means it
 * was taken and its result is in hr, false leaves it to others. Sends and reads go on to separate
 * methods for power and for the serial link, which share the port, poller and initialisation count
 * kept in the object. Release gives these up, and the destructor repeats the same checks for
 * whatever is still held.
 */
#include "server/laser/microscope_laser_feature.h"

#include <cstdio>

#include "server/commands/command_keywords.h"
#include "server/commands/command_text.h"
#include "server/device/device_reports.h"
#include "server/device/device_slot.h"
#include "server/laser/polling_event_manager.h"
#include "server/laser/serial_laser_feature.h"
#include "server/log/debug_log.h"
#include "server/transport/serial_port.h"

namespace qxs {

MicroscopeLaserFeature::MicroscopeLaserFeature(DeferredPosts& posts, DeviceSlot& slot, DeviceReports& reports,
                                               AccessoryResults& results, PortOpening& port, OverlappedMode& overlap,
                                               DeviceWaits& waits, PortMutex& mutex, SerialLaserFeature* serial)
    : posts_(posts),
      slot_(slot),
      reports_(reports),
      results_(results),
      port_(port),
      overlap_(overlap),
      waits_(waits),
      mutex_(mutex),
      serial_(serial)
{
}

// Callers always get an object to write to, so they need no null test; without a serial feature it
// is this object's own spare one.
SerialLaserState& MicroscopeLaserFeature::SerialLines() { return serial_ ? serial_->State() : noSerialLines_; }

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
    // Zero means no port, so the destructor that follows does not release the same port twice.
    m_nAcquiredPort = 0;
    m_bLaserConnected = 0;
    if (m_nAomInitCount > 0) ReleaseAomInit();
}

bool MicroscopeLaserFeature::TakeCommand(CommandStage stage, std::string& command, std::string&, HRESULT* hr)
{
    // Sends are taken at this one stage only; at any other the command passes through untouched.
    if (stage != CommandStage::BeforeOpen) return false;
    if (BeginsWith(command, send_keyword::kAom)) {
        const HRESULT sent = AomSend(command);
        char line[512];
        // The log text is cut at 511 characters; the command itself was already sent whole.
        std::snprintf(line, sizeof line, "--Send[%s]--", command.c_str());
        WriteDebugLog("AOMSendProcess", line, 1, slot_.Slot());
        *hr = reports_.ReportError(sent, "");
        return true;
    }
    if (BeginsWith(command, send_keyword::kLaser)) {
        *hr = reports_.ReportError(SendLaser(command), "");
        return true;
    }
    return false;
}

// Unlike the sends, a read hands back its result directly, without going through ReportError.
bool MicroscopeLaserFeature::TakeRead(const std::string& command, std::string& reply, HRESULT* hr)
{
    if (BeginsWith(command, "AOM")) {
        *hr = AomReceive(command, reply);
        const std::string line = "Send[" + command + "], Receive[" + reply + "]";
        WriteDebugLog("AOMReceiveProcess", line.c_str(), 0, slot_.Slot());
        return true;
    }
    if (BeginsWith(command, "LASER")) {
        *hr = GetLaser(command, reply);
        return true;
    }
    return false;
}

// A poll counts as taken even when it fails; the failure shows only in hr.
bool MicroscopeLaserFeature::TakePoll(HRESULT* hr)
{
    *hr = PollLaserStatus();
    return true;
}

}  // namespace qxs
