/*
 * Lets the device call the microscope's laser methods with BSTR text. The wrappers turn commands
 * into UTF-8, call the std::string methods and turn answers back into a BSTR the caller owns.
 * Release stops the poller before giving up the port and the power control, and the destructor
 * repeats those steps for whatever is still held.
 */
#include "server/laser/microscope_laser_services.h"

#include "platform/base/bstr.h"
#include "server/device/kavro_qx_device.h"
#include "server/laser/polling_event_manager.h"
#include "server/transport/serial_port.h"

namespace qxs {

// Defined here because the unique_ptr member needs the complete CPollingEventManager type, which
// the header only declares.
MicroscopeLaserServices::MicroscopeLaserServices() = default;

MicroscopeLaserServices::~MicroscopeLaserServices()
{
    // Normally Release has run; a device that never went through it still frees what it holds.
    m_pPollingManager.reset();
    if (m_nAcquiredPort >= 1) ReleaseSerialPort(m_nAcquiredPort);
    if (m_nAomInitCount > 0) ReleaseAomInit();
}

void MicroscopeLaserServices::Release(CKavroQxDevice&)
{
    // The poller goes first: its thread is joined while this thread serves its calls.
    m_pPollingManager.reset();
    if (m_nAcquiredPort >= 1) ReleaseSerialPort(m_nAcquiredPort);
    // Marks the port as given up, so the destructor does not release it again.
    m_nAcquiredPort = 0;
    m_bLaserConnected = 0;
    if (m_nAomInitCount > 0) ReleaseAomInit();
}

// The reply goes both ways: its old text is the starting answer, so it must be null or a valid
// BSTR on entry. It is replaced even when the call fails; a null reply pointer drops the answer.
HRESULT MicroscopeLaserServices::GetLaserStringData(CKavroQxDevice& device, BSTR command, BSTR* reply)
{
    std::string answer = reply && *reply ? kp::bstr::ToUtf8(*reply) : std::string();
    const HRESULT hr = GetLaser(device, command ? kp::bstr::ToUtf8(command) : std::string(), answer);
    if (reply) {
        // The old text was copied above, so it can go; SysFreeString accepts null.
        SysFreeString(*reply);
        *reply = kp::bstr::FromUtf8(answer);
    }
    return hr;
}

HRESULT MicroscopeLaserServices::SendLaserStringData(CKavroQxDevice& device, BSTR command)
{
    // A null BSTR is a valid empty string, so it becomes an empty command.
    return SendLaser(device, command ? kp::bstr::ToUtf8(command) : std::string());
}

HRESULT MicroscopeLaserServices::AOMReceiveProcess(CKavroQxDevice& device, BSTR command, BSTR* reply)
{
    std::string answer = reply && *reply ? kp::bstr::ToUtf8(*reply) : std::string();
    const HRESULT hr = AomReceive(device, command ? kp::bstr::ToUtf8(command) : std::string(), answer);
    if (reply) {
        SysFreeString(*reply);
        *reply = kp::bstr::FromUtf8(answer);
    }
    return hr;
}

HRESULT MicroscopeLaserServices::AOMSendProcess(CKavroQxDevice& device, BSTR command)
{
    return AomSend(device, command ? kp::bstr::ToUtf8(command) : std::string());
}

HRESULT MicroscopeLaserServices::OnPollingTimer(CKavroQxDevice& device) { return PollLaserStatus(device); }

}  // namespace qxs
