/*
 * Collects the reply lines a laser unit owes after overlapped sends and turns them into an
 * HRESULT, a stored shutter result and status texts. RunSerialExchange takes the port and the
 * count of due lines from the shared SerialLaserState, reads through ReadSerialLineRetrying and
 * passes 'a' lines by way of AnswerValue to FireLaserStatus. The port must have been marked by
 * AwaitSerialLine beforehand, and the mark is cleared before the first read.
 */
#include "server/laser/serial_exchange.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/errors/error_codes.h"
#include "server/device/accessory_results.h"
#include "server/device/device_calls.h"
#include "server/device/device_reports.h"
#include "server/laser/serial_laser_state.h"
#include "server/transport/serial_port.h"

namespace qxs {

int ReadSerialLineRetrying(PortOpening& portOpening, DeviceWaits& waits, int port, char* buffer, int size)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A stop gives 0 just as silence does, so the caller cannot tell the two apart.
        if (!PauseUntilClose(portOpening, waits, 10)) return 0;
        if (const int got = ReadSerialLine(port, buffer, size)) return got;
    }
    return 0;
}

std::string AnswerValue(const std::string& line)
{
    if (line.size() <= 4) return std::string();
    // Without a line end, npos - 4 is still longer than the line, so substr stops at its end.
    return line.substr(4, line.find_first_of("\r\n", 4) - 4);
}

void FireLaserStatus(DeviceReports& reports, const std::string& name, int port, const std::string& value)
{
    if (value.empty()) return;
    char text[128];
    if (name == "rTSR") std::snprintf(text, sizeof text, "DEVICE VALUE: LASER OPEN %d %s", port, value.c_str());
    else if (name == "rTEX") std::snprintf(text, sizeof text, "DEVICE VALUE: LASER CONTROLLED %d %s", port, value.c_str());
    else return;
    reports.FireText(text);
}

HRESULT RunSerialExchange(DeviceReports& reports, AccessoryResults& results, PortOpening& portOpening, DeviceWaits& waits,
                          SerialLaserState& laser)
{
    const int port = laser.replyPort;
    // Nested requests (the analyzer's turret lookup) must go to the controller, not this port.
    laser.replyPort = -1;
    int& expected = laser.linesDue;
    HRESULT result = 0;
    do {
        // The port fills a line by position and does not terminate it: start from zeros.
        char buffer[kSerialLineLimit + 1] = {};
        // Silence ends the exchange with the result so far, even when lines are still due.
        if (!ReadSerialLineRetrying(portOpening, waits, port, buffer, kSerialLineLimit)) break;
        const std::string line(buffer, std::strcspn(buffer, "\r\n"));
        if (line.size() < 4) return reports.ReportError(Internal(QXS_ERROR_BADRESPONSE), "");
        const std::string tail = line.size() > 4 ? line.substr(4) : std::string();
        switch (line[0]) {
        case 'a': {
            // Two sends to one port make 2 lines due; two 'o' lines bring that to 0 and end the
            // loop. A negative count is left alone, so reading then goes on until the port is
            // silent.
            if (expected >= 0) --expected;
            // "aTSR1" becomes the name "rTSR" with the value "1".
            const std::string reply = "r" + line.substr(1, 3);
            FireLaserStatus(reports, reply, port, AnswerValue(line));
            break;
        }
        case 'n':
            if (expected >= 0) --expected;
            results.StoreAccessoryResult(kAccessoryResultLaserShutter, ToInt(ParseInt64(tail.c_str())));
            result = reports.ReportError(Internal(QXS_ERROR_DEVICE), tail.c_str());
            break;
        case 'o':
            if (expected >= 0) --expected;
            results.StoreAccessoryResult(kAccessoryResultLaserShutter, 0);
            break;
        default: result = reports.ReportError(Internal(QXS_ERROR_BADRESPONSE), ""); break;
        }
    } while (expected != 0);
    return result;
}

}  // namespace qxs
