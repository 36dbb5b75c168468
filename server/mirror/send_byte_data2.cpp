#include "server/mirror/send_byte_data2.h"

#include "framework/errors/error_codes.h"
#include "server/codec/packet_codec.h"
#include "server/device/kavro_qx_device.h"
#include "server/device/port_lock.h"
#include "server/log/debug_log.h"

namespace qxs {

HRESULT SendByteData2(CKavroQxDevice& device, const std::string& command, const std::string& argument)
{
    CPortLock port(static_cast<IKavroQxDevice*>(&device));
    const std::string text = argument.empty() ? command : command + "," + argument;
    const int slot = device.Slot();
    WriteDebugLog("SendByteData2", ("SEND[" + text + "]").c_str(), 0, slot);
    PacketCodec& codec = device.Codec();
    codec.BuildPacketHeader(0, slot, device.m_StatusPage[2]);
    const int encoded = codec.EncodeCommand(text);
    if (encoded != ENCODE_OK) return device.ReportError(Internal(QXS_ERROR_INVALIDARG), "");
    codec.SetPacketChecksum();
    const Packet& packet = codec.CommandPacket();
    WriteDebugLogPacket("SendByteData2", packet.data(), 1, 64, 0, WORD(packet[kCommandOffset] << 8 | packet[kDeviceCodeOffset]),
                        slot);
    HRESULT hr;
    if (!device.SendPacket()) {
        hr = Internal(QXS_ERROR_DEVICE);
    } else {
        ++device.m_nQueueCount;
        hr = device.ReadDeviceData("SendStringData", ReplyMode::Command, 1);
        const std::string head = text.substr(0, 2);
        if (hr == 0 && (head == "02" || head == "03" || head == "11")) device.m_nSettingsChanged = 1;
    }
    return device.ReportError(hr, "");
}

}  // namespace qxs
