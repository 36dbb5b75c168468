#include "server/mirror/send_byte_data2.h"

#include "server/device/feature_host.h"

namespace qxs {

HRESULT SendByteData2(FeatureHost& device, const std::string& command, const std::string& argument)
{
    // The port lock of this command: taken only when free, released as the call ends.
    struct PortTurn {
        FeatureHost& device;
        bool held = device.TryHoldPort();
        ~PortTurn()
        {
            if (held) device.ReleasePort();
        }
    } port{device};
    const std::string text = argument.empty() ? command : command + "," + argument;
    const HRESULT hr = device.Exchange(text, {.readTag = "SendStringData",
                                              .resend = 1,
                                              .sendTag = "SendByteData2",
                                              .sendLineFirst = true,
                                              .refusal = EncodeRefusal::AnyFault});
    if (hr == 0) {
        const std::string head = text.substr(0, 2);
        if (head == "02" || head == "03" || head == "11") device.NoteSettingsChanged();
    }
    return device.ReportError(hr, "");
}

}  // namespace qxs
