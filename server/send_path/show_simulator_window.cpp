/*
 * Passes the owner and show values of the command to the simulator's window and turns its answer
 * round: 1 from the window becomes 0, anything else becomes 1.
 */
#include "server/send_path/show_simulator_window.h"

#include <cstdint>

#include "server/send_path/send_path_device.h"
#include "server/device/device_calls.h"

namespace qxs {

int ShowSimulatorWindow(const SendPathDevice& dev, const std::string& command)
{
    // Slots other than 0 are refused before the text is read.
    if (dev.slot.Slot() != 0) return 1;
    const size_t head = command.find("ShowWindow,");
    const std::string rest = head == std::string::npos ? std::string() : command.substr(head + 11);
    int64_t owner = 0, show = 0;
    const size_t comma = rest.find(',');
    // Without a second comma both values stay 0, so "ShowWindow,5" has no owner.
    if (comma != std::string::npos) {
        owner = ParseInt64(rest.substr(0, comma).c_str());
        show = ParseInt64(rest.c_str() + comma + 1);
    }
    void* window = reinterpret_cast<void*>(static_cast<uintptr_t>(owner));
    return dev.window.ShowSimulatorWindow(window, ToInt(show)) == 1 ? 0 : 1;
}

}  // namespace qxs
