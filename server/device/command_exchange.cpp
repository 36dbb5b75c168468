// The device's one "encode, send, count, read the reply": every command path goes through it
// with its own tags and steps.
#include "server/device/command_exchange.h"

#include "server/device/kavro_qx_device.h"
#include "server/log/debug_log.h"

namespace qxs {

namespace {

bool Refuses(EncodeRefusal refusal, int encoded)
{
    if (refusal == EncodeRefusal::AnyFault) return encoded != ENCODE_OK;
    return encoded == ENCODE_TOO_MANY_ARGUMENTS || encoded == ENCODE_TOO_LONG;
}

}  // namespace

HRESULT CKavroQxDevice::Exchange(const std::string& command, const CommandExchange& how)
{
    const CommandUnderWay underWay(m_codec, m_nCommandsUnderWay);
    if (how.sendTag && how.sendLineFirst) WriteDebugLog(how.sendTag, ("SEND[" + command + "]").c_str(), 0, m_nSlot);
    m_codec.BuildPacketHeader(0, m_nSlot, m_StatusPage[2]);
    if (Refuses(how.refusal, m_codec.EncodeCommand(command))) {
        const HRESULT hr = ReportError(how.refusedCode, "");
        if (how.steps) how.steps->Refused();
        return hr;
    }
    m_codec.SetPacketChecksum();
    if (how.sendTag) {
        // "SEND[" lines after the encoding name exactly the texts that were encoded.
        if (!how.sendLineFirst) WriteDebugLog(how.sendTag, ("SEND[" + command + "]").c_str(), 0, m_nSlot);
        const Packet& packet = m_codec.CommandPacket();
        // The command code and the device code, as one word.
        WriteDebugLogPacket(how.sendTag, packet.data(), 1, 64, 0, ReadWord(packet, kCommandOffset), m_nSlot);
    }
    if (how.steps) how.steps->BeforeSend();
    if (!SendPacket()) {
        if (how.steps) how.steps->NotSent();
        return ReportError(Internal(QXS_ERROR_DEVICE), "");
    }
    HRESULT hr = S_OK;
    if (how.steps && how.steps->AfterSend(&hr)) return hr;
    ++m_nQueueCount;
    if (how.steps && how.steps->AfterCount(&hr)) return hr;
    hr = ReadDeviceData(how.readTag, ReplyMode::Command, how.resend);
    if (hr == 0 && how.reply) m_codec.DecodeReply(*how.reply);
    return hr;
}

}  // namespace qxs
