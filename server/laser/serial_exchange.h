// The serial laser unit's reply lines, read instead of packets while a laser command is out, and
// the status texts its answer lines fire.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qxs {

class AccessoryResults;
class DeviceReports;
class DeviceWaits;
class PortOpening;
struct SerialLaserState;

// One complete line within 5 reads 10 ms apart, none once the device stops; the line's bytes stay
// within `size`.
int ReadSerialLineRetrying(PortOpening& portOpening, DeviceWaits& waits, int port, char* buffer, int size);
// Collects the expected lines and returns the exchange's result; the port is -1 afterwards.
HRESULT RunSerialExchange(DeviceReports& reports, AccessoryResults& results, PortOpening& portOpening, DeviceWaits& waits,
                          SerialLaserState& laser);
// The value of an 'a' line: everything after its four operation characters up to the line end
// ("aTTS500\r\n" gives "500"); empty when there is none.
std::string AnswerValue(const std::string& line);
// An answer line of the unit (reply text "rTSR" or "rTEX", port, one character) as the status
// text clients watch; other answers and an empty value fire nothing.
void FireLaserStatus(DeviceReports& reports, const std::string& name, int port, const std::string& value);

}  // namespace qxs
