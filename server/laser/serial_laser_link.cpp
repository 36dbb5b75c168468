// The serial text laser link of a microscope device: "LASER" commands as CR-terminated lines on
// a serial port, the unit's 'o', 'a' and 'n' replies, and the poll of the controlled state.
#include <cstdio>
#include <cstdlib>

#include "platform/base/bstr.h"
#include "platform/kernel/kernel.h"
#include "platform/base/clock.h"
#include "server/commands/command_text.h"
#include "server/device/device_calls.h"
#include "server/device/deferred_posts.h"
#include "server/device/device_reports.h"
#include "server/device/device_slot.h"
#include "server/device/device_waits.h"
#include "server/device/overlapped_mode.h"
#include "server/device/port_mutex.h"
#include "server/device/port_opening.h"
#include "framework/errors/error_codes.h"
#include "server/laser/microscope_laser_feature.h"
#include "server/laser/polling_event_manager.h"
#include "server/laser/serial_exchange.h"
#include "server/laser/serial_laser_state.h"
#include "server/log/debug_log.h"
#include "platform/text/decimal_number.h"
#include "server/transport/serial_port.h"

namespace qxs {

namespace {

// The reply answers the request: characters 2 to 4 agree (leading white space of the reply cut).
bool IsSameLaserOperation(const std::string& request, const std::string& reply)
{
    // The first letter is left out because it differs by direction: request "rTSR\r" and reply
    // "aTSR1\r\n" agree on "TSR".
    const size_t start = reply.find_first_not_of(" \t\r\n");
    const std::string line = start == std::string::npos ? std::string() : reply.substr(start);
    return request.size() >= 4 && line.size() >= 4 && request.compare(1, 3, line, 1, 3) == 0;
}

std::string Format(const char* format, int n)
{
    char text[96];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// The text after the first comma followed by CR; empty when there is no comma.
std::string RequestOf(const std::string& command)
{
    // "LASER_ST,rTSR" has its comma at 8 and gives "rTSR\r". A comma with nothing after it gives a
    // lone CR, which is not empty and is sent.
    const size_t comma = command.find(',');
    return comma == std::string::npos ? std::string() : command.substr(comma + 1) + "\r";
}

// One line: up to five tries, 10 ms before each, and never past the link's deadline or a close.
bool ReadLine(PortOpening& portOpening, DeviceWaits& waits, int port, std::string& line, uint64_t deadline)
{
    // The deadline is checked before each try, so a read begun just ahead of it may end a little
    // later.
    for (int attempt = 0; attempt < 5 && GetTickCount64() < deadline; ++attempt) {
        if (!PauseUntilClose(portOpening, waits, 10)) return false;
        char buffer[kSerialLineLimit + 1] = {};
        if (ReadSerialLine(port, buffer, kSerialLineLimit)) {
            // strnlen stops at the first zero of the cleared buffer. A line end the port delivered
            // stays in the line, and callers cut it with Trimmed or AnswerValue.
            line.assign(buffer, strnlen(buffer, kSerialLineLimit));
            return true;
        }
    }
    return false;
}

std::string Trimmed(const std::string& line)
{
    const size_t end = line.find_last_not_of("\r\n");
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

}  // namespace

// Destroying the poller joins its thread, and its destructor serves sent messages meanwhile, so a
// poll already on its way to this thread can finish.
void MicroscopeLaserFeature::StopPoller()
{
    if (!m_pPollingManager) return;
    PauseUntilClose(port_, waits_, 100);
    m_pPollingManager.reset();
}

// Handles the link's own commands (DIS, PORT, CON) without a request line and returns from their
// branches; the others become a request that is written and answered below. An unknown command
// leaves the request empty and ends as QXS_ERROR_DEVICE. Outside overlapped mode the call reads
// lines until the matching 'o', an error or silence.
HRESULT MicroscopeLaserFeature::SendLaser(const std::string& command)
{
    const int slot = slot_.Slot();
    std::string request;
    if (BeginsWith(command, "LASER_OPEN") || BeginsWith(command, "LASER_CLOSE") || BeginsWith(command, "LASER_TIME") ||
        BeginsWith(command, "LASER_SW")) {
        if (command.find(',') == std::string::npos) return S_FALSE;
        request = RequestOf(command);
    } else if (BeginsWith(command, "LASER_DIS")) {
        HRESULT hr = S_OK;
        // Port numbers start at 1, and 0 in m_nAcquiredPort means no port is held. The
        // disconnected text is posted even when nothing was connected.
        if (m_nAcquiredPort >= 1) {
            if (!ReleaseSerialPort(m_nAcquiredPort)) hr = S_FALSE;
            m_nAcquiredPort = 0;
        }
        StopPoller();
        posts_.PostText(Format("DEVICE VALUE: LASER ISCONNECTED %d 0", m_nLaserPort));
        m_bLaserConnected = 0;
        return hr;
    } else if (BeginsWith(command, "LASER_PORT")) {
        const size_t comma = command.find(',');
        const int n = comma == std::string::npos ? 0 : kp::text::ReadCInt(command.c_str() + comma + 1);
        // Only a change is posted: "LASER_PORT,5" gives "DEVICE VALUE: LASER COMPORT 005" once. A
        // command without a comma selects 0, which LASER_CON will not open. A port already held is
        // not released here; the next LASER_CON does that.
        if (n != m_nLaserPort) {
            m_nLaserPort = n;
            posts_.PostText(Format("DEVICE VALUE: LASER COMPORT %03d", n));
        }
        return S_OK;
    } else if (BeginsWith(command, "LASER_CON")) {
        // Connected already on this port: the link stands, nothing is acquired again.
        if (m_bLaserConnected && m_nAcquiredPort == m_nLaserPort && m_nAcquiredPort >= 1) {
            posts_.PostText(Format("DEVICE VALUE: LASER ISCONNECTED %d 1", m_nLaserPort));
            return S_OK;
        }
        // The port number may have changed since the last connect, so the old port is given back
        // before the new one is taken.
        if (m_nAcquiredPort >= 1) {
            ReleaseSerialPort(m_nAcquiredPort);
            m_nAcquiredPort = 0;
        }
        HRESULT hr = S_FALSE;
        if (m_nLaserPort >= 1) {
            if (AcquireSerialPort(m_nLaserPort)) {
                m_nAcquiredPort = m_nLaserPort;
                std::string answer;
                // Opening the port does not prove that a unit is there, so a status read serves as
                // the probe. Its value is not used, only that the call succeeded. A second try
                // follows 50 ms later unless the device closes in between.
                hr = GetLaser("LASER_ST,rTSR", answer);
                if (hr != S_OK && PauseUntilClose(port_, waits_, 50)) hr = GetLaser("LASER_ST,rTSR", answer);
            } else {
                ReleaseSerialPort(m_nLaserPort);  // a use counted on a port opened elsewhere
            }
        }
        if (hr == S_OK) {
            posts_.PostText(Format("DEVICE VALUE: LASER ISCONNECTED %d 1", m_nLaserPort));
            m_bLaserConnected = 1;
            // A poller left from an earlier connect is kept, so a changed m_nPollingInterval takes
            // effect only with a new one. The lambda holds this object's bare pointer, so the
            // poller must be destroyed before the object goes.
            if (!m_pPollingManager)
                m_pPollingManager =
                    std::make_unique<CPollingEventManager>([this] { reports_.ReportError(PollLaserStatus(), ""); },
                                                           m_nPollingInterval);
            return S_OK;
        }
        // A failed probe must not keep the port, or m_nAcquiredPort would still claim it.
        if (m_nAcquiredPort >= 1) {
            ReleaseSerialPort(m_nAcquiredPort);
            m_nAcquiredPort = 0;
        }
        posts_.PostText(Format("DEVICE VALUE: LASER ISCONNECTED %d 0", m_nLaserPort));
        m_bLaserConnected = 0;
        return hr;
    }
    // The write comes before AwaitSerialLine, so a failed send leaves no extra line due.
    if (request.empty() || !WriteSerialLine(m_nLaserPort, request.c_str(), int(request.size())))
        return Internal(QXS_ERROR_DEVICE);
    if (overlap_.IsOverlapped()) {
        // The device's reply reader takes the lines with its next read.
        AwaitSerialLine(SerialLines(), m_nLaserPort);
        return S_OK;
    }
    // ReadLine gives up after five empty tries, about 50 ms of pauses plus the reads, so silence
    // usually ends the wait well before this. The deadline bounds a unit that keeps sending lines
    // that do not finish the request.
    const uint64_t deadline = GetTickCount64() + uint64_t(SerialLines().timeoutMs);
    std::string line;
    while (ReadLine(port_, waits_, m_nLaserPort, line, deadline)) {
        const std::string shown = Trimmed(line);
        // From here on a line has four characters or more, which the substr(1, 3) and substr(4)
        // calls below rely on.
        if (line.size() < 4) {
            WriteDebugLog("SendStringData", ("RECEIVE[" + shown + "] ErrorResponse<End>").c_str(), 3, slot);
            return Internal(QXS_ERROR_BADRESPONSE);
        }
        const char kind = line[0];
        if (kind == 'a') {
            // An 'a' line does not finish a send: its status is fired and the loop goes on waiting
            // for the 'o'.
            FireLaserStatus(reports_, "r" + line.substr(1, 3), m_nLaserPort, AnswerValue(line));
        } else if (kind == 'n') {
            const bool same = IsSameLaserOperation(request, line);
            WriteDebugLog("SendStringData",
                          ("RECEIVE[" + shown + (same ? "] Error Response<End>" : "] Bad Response(continue)")).c_str(),
                          2, slot);
            // What follows the four operation characters becomes the error's detail: "nTTS07\r\n"
            // gives "07", and a bare "nTTS" gives an empty detail.
            return reports_.ReportError(Internal(QXS_ERROR_DEVICE), Trimmed(line.substr(4)).c_str());
        } else if (kind == 'o') {
            // An 'o' for another operation may be the late reply to an earlier request, so it must
            // not end this one.
            if (IsSameLaserOperation(request, line)) {
                WriteDebugLog("SendStringData", ("RECEIVE[" + shown + "] Success<End>").c_str(), 2, slot);
                return S_OK;
            }
            WriteDebugLog("SendStringData", ("RECEIVE[" + shown + "] Not Same Operation(continue)").c_str(), 2, slot);
        } else {
            char text[128];
            std::snprintf(text, sizeof text, "Unknown Response[%s](%d)<End>", shown.c_str(), slot);
            WriteDebugLog("SendStringData", text, 2, slot);
            return Internal(QXS_ERROR_BADRESPONSE);
        }
    }
    return S_OK;
}

// Writes one query and reads until the 'a' line that answers it. The reply is set only by that
// line or by LASER_rPORT. Unlike SendLaser it does not look at the overlapped mode and reads the
// port itself.
HRESULT MicroscopeLaserFeature::GetLaser(const std::string& command, std::string& reply)
{
    const int slot = slot_.Slot();
    if (BeginsWith(command, "LASER_rPORT")) {
        reply = std::to_string(m_bLaserConnected);
        return S_OK;
    }
    std::string request;
    static const char* const reads[] = {"LASER_SW", "LASER_ST", "LASER_EYE", "LASER_VER",
                                        "LASER_CTL", "LASER_TIME", "LASER_NAME"};
    for (const char* name : reads) {
        if (!BeginsWith(command, name)) continue;
        if (command.find(',') == std::string::npos) return S_FALSE;
        request = RequestOf(command);
        break;
    }
    // A command outside the table arrives here with an empty request and fails before anything is
    // written.
    if (request.empty() || !WriteSerialLine(m_nLaserPort, request.c_str(), int(request.size())))
        return Internal(QXS_ERROR_DEVICE);
    const uint64_t deadline = GetTickCount64() + uint64_t(SerialLines().timeoutMs);
    std::string line;
    // Silence right after the query means no unit answered, which gets its own error; LASER_CON's
    // probe depends on it. Silence after some other line leaves the loop below and returns S_OK
    // with the reply untouched.
    if (!ReadLine(port_, waits_, m_nLaserPort, line, deadline)) return Internal(QXS_ERROR_NOACCESSORY);
    do {
        const std::string shown = Trimmed(line);
        if (line.size() < 4) {
            WriteDebugLog("GetStringData", ("ReadSizeError[" + Trimmed(request) + "]").c_str(), 2, slot);
            return Internal(QXS_ERROR_BADRESPONSE);
        }
        const char kind = line[0];
        // The matching answer goes back to the caller and fires no status here, so PollLaserStatus
        // fires it itself. An 'a' line for another operation is fired below and reading continues.
        if (kind == 'a' && IsSameLaserOperation(request, line)) {
            reply = AnswerValue(line);
            WriteDebugLog("GetStringData", ("RECEIVE[" + shown + "]<End>").c_str(), 2, slot);
            return S_OK;
        }
        if (kind == 'a') {
            FireLaserStatus(reports_, "r" + line.substr(1, 3), m_nLaserPort, AnswerValue(line));
            WriteDebugLog("GetStringData", ("RECEIVE[" + shown + "] Not Same Operation(continue)").c_str(), 2, slot);
        } else if (kind == 'n') {
            const bool same = IsSameLaserOperation(request, line);
            WriteDebugLog("GetStringData",
                          ("RECEIVE[" + shown + (same ? "] Error Response<End>" : "] Bad Response(continue)")).c_str(),
                          2, slot);
            return reports_.ReportError(Internal(QXS_ERROR_DEVICE), Trimmed(line.substr(4)).c_str());
        } else if (kind == 'o') {
            WriteDebugLog("GetStringData", ("RECEIVE[" + shown + "] Bad Response(continue)").c_str(), 2, slot);
        } else {
            char text[128];
            std::snprintf(text, sizeof text, "Unknown Response[%s](%d)<End>", shown.c_str(), slot);
            WriteDebugLog("GetStringData", text, 2, slot);
            return Internal(QXS_ERROR_BADRESPONSE);
        }
    } while (ReadLine(port_, waits_, m_nLaserPort, line, deadline));
    return S_OK;
}

// Runs on the device's thread, called through the poller's window. Control type 1 asks the unit,
// type 2 reports a fixed value without using the port, and other types do nothing.
HRESULT MicroscopeLaserFeature::PollLaserStatus()
{
    // In overlapped mode the device's reply read collects the unit's lines, and a GetLaser here
    // would take them away from it.
    if (overlap_.IsOverlapped()) return S_OK;
    if (m_nPowerControlType == 2) {
        FireLaserStatus(reports_, "rTEX", m_nLaserPort, "1");
        return S_OK;
    }
    if (m_nPowerControlType != 1) return S_OK;
    // Held across both queries so that they stay together; each path from here on must reach
    // ReleasePort.
    mutex_.HoldPort();
    std::string answer;
    const char* next = "LASER_ST,rTSR";
    // An answer of "1" fires the value "3" and switches the second query to rTSD. Anything else, a
    // failed read included, fires "2" and keeps rTSR.
    if (GetLaser("LASER_CTL,rTEX", answer) == S_OK && answer == "1") {
        FireLaserStatus(reports_, "rTEX", m_nLaserPort, "3");
        next = "LASER_ST,rTSD";
    } else {
        FireLaserStatus(reports_, "rTEX", m_nLaserPort, "2");
    }
    // GetLaser can return S_OK without setting the reply. Clearing it keeps the first query's
    // value from being fired as the second's, since an empty value fires nothing.
    answer.clear();
    const HRESULT hr = GetLaser(next, answer);
    // The answer goes out under the rTSR text whichever of the two queries was sent.
    if (hr == S_OK) FireLaserStatus(reports_, "rTSR", m_nLaserPort, answer);
    mutex_.ReleasePort();
    return hr;
}

}  // namespace qxs
