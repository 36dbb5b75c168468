/*
 * Sends one text command straight through the port exchange. It tries for the port lock, joins
 * command and argument with a comma, tells the cache about changed settings after a success, and
 * returns what the device's error report makes of the result.
 */
#include "server/mirror/send_byte_data2.h"

#include "server/device/device_reports.h"
#include "server/device/port_exchange.h"
#include "server/device/port_mutex.h"
#include "server/device/setting_cache.h"

namespace qxs {

HRESULT SendByteData2(PortExchange& exchange, PortMutex& mutex, SettingCache& cache, DeviceReports& reports,
                      const std::string& command, const std::string& argument)
{
    // The port lock of this command: taken only when free, released as the call ends.
    struct PortTurn {
        PortMutex& mutex;
        // Remembers whether the lock was taken here, so the destructor never releases a turn it
        // didn't get.
        bool held = mutex.TryHoldPort();
        ~PortTurn()
        {
            if (held) mutex.ReleasePort();
        }
    } port{mutex};
    const std::string text = argument.empty() ? command : command + "," + argument;
    const HRESULT hr = exchange.Exchange(text, {.readTag = "SendStringData",
                                                .resend = 1,
                                                .sendTag = "SendByteData2",
                                                .sendLineFirst = true,
                                                .refusal = EncodeRefusal::AnyFault});
    // Only an exact 0 counts. "11A0,170" has the head "11" and so marks the settings as changed.
    if (hr == 0) {
        const std::string head = text.substr(0, 2);
        if (head == "02" || head == "03" || head == "11") cache.NoteSettingsChanged();
    }
    return reports.ReportError(hr, "");
}

}  // namespace qxs
