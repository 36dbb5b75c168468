// The reply engine: sends a command packet, reads replies until the one that ends the command,
// re-sends once when the reply deadline passes, and turns failures into the published codes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/errors/error_codes.h"
#include "platform/base/clock.h"
#include "server/device/kavro_qx_device.h"
#include "server/log/close_flag.h"
#include "server/log/debug_log.h"
#include "server/transport/driver_error_text.h"

namespace qxs {

namespace {

// Command code in the high byte, device code in the low: 0x26 and 0xEB give 0x26EB.
WORD CodeOf(const Packet& p) { return WORD(ReplyCommandCode(p) << 8 | p[kDeviceCodeOffset]); }

}  // namespace

// Sends what already stands in the codec's command packet; the queue count is only clamped here,
// not raised.
int CKavroQxDevice::SendPacket()
{
    if (m_nQueueCount < 0) m_nQueueCount = 0;
    // With no reply owed, whatever the link still holds as pending is stale, and a later timeout
    // would send it again.
    if (m_nQueueCount == 0) m_Link.ResetPending();
    Packet& command = m_codec.CommandPacket();
    const int sent = m_Link.Send(command.data());
    // The deadline only moves later: at 4000 with a 3000 ms allowance, one already set to 10000
    // stays.
    m_ullReplyDeadline = std::max<uint64_t>(m_ullReplyDeadline, GetTickCount64() + m_dwReplyDeadlineMs);
    return sent;
}

// After a missed deadline the commands the link gives up also leave the queue count, since their
// replies are no longer awaited. The other failures leave the count as it is.
HRESULT CKavroQxDevice::TransmitFail(bool fromDeadline)
{
    if (fromDeadline) m_nQueueCount -= m_Link.ResetPending();
    if (m_nQueueCount < 0) m_nQueueCount = 0;
    WriteDebugLog("ReadDeviceData", "KOL_ERROR_TRANSMITFAIL<End>", 0, m_nSlot);
    return ReportError(Internal(QXS_ERROR_TRANSMITFAIL), "");
}

// Loops over single reads until `mode` is satisfied, the controller refuses the command, or a
// limit is hit: the reply deadline (only with `resend` 1), the time budget, or 36 reads. The reply
// stays in the codec's shared reply packet for the caller.
HRESULT CKavroQxDevice::ReadDeviceData(const char* tag, ReplyMode mode, int resend)
{
    const CommandUnderWay underWay(m_codec, m_nCommandsUnderWay);
    // A side reader may take over the whole read; its result is then the answer.
    if (HRESULT hr; First(m_Roles.replies, &ReplySideReader::TakeReplyRead, &hr)) return hr;
    Packet& reply = m_codec.ReplyPacket();
    const Packet& command = m_codec.CommandPacket();
    int reads = 0;
    int timeouts = 0;
    // Cleared by an error reply, so that the read limit returns the controller's error and not a
    // transmit failure.
    bool mayFail = true;
    bool notificationSeen = false;
    HRESULT result = 0;
    const DWORD callStart = GetTickCount();
    char line[160];

    for (;;) {
        // The first miss refreshes the handle, resends and starts a new deadline, but only if
        // something is pending; a second miss fails the call.
        if (resend == 1 && GetTickCount64() > m_ullReplyDeadline) {
            if (timeouts >= 1) return TransmitFail(true);
            if (m_Link.PendingCount() > 0) {
                m_Link.RefreshHandle();
                ++timeouts;
                std::snprintf(line, sizeof line, "Response Timeout(%d)!!!", timeouts);
                WriteDebugLog("ReadDeviceData", line, 0, m_nSlot);
                m_Link.ResendPending("ReadDeviceData");
                m_ullReplyDeadline = GetTickCount64() + m_dwReplyDeadlineMs;
            }
        }
        // However the reads go, one call never holds its caller past its budget.
        const DWORD elapsed = GetTickCount() - callStart;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (elapsed >= m_dwReadBudgetMs) {
            WriteDebugLog("ReadDeviceData", "Read time limit reached", 0, m_nSlot);
            return TransmitFail(false);
        }
        reply.fill(0);

        if (Closing()) {
            // One abort at most: the abort's own send comes back in here.
            if (!m_bCloseAbortSent) {
                m_bCloseAbortSent = true;
                Each(m_Roles.lifecycle, &PortLifecycle::OnDeviceEnding);
            }
            return ReportError(Internal(QXS_ERROR_TRANSMITFAIL), "");
        }

        // Waits at most for what is left of the budget, which the check above keeps above zero.
        bool got = m_Link.Receive(reply.data(), m_dwReadBudgetMs - elapsed) != 0;
        if (!got && m_Link.ProbesWhenSilent()) got = CheckReadDevice(reply.data(), tag) != 0;

        if (!got) {
            char error[128] = {};
            GetDriverErrorText(error, sizeof error);
            std::snprintf(line, sizeof line, "Communication Error<Retry>: %s", error);
            WriteDebugLog("ReadDeviceData", line, 3, m_nSlot);
            if (mode == ReplyMode::Notification || mode == ReplyMode::ResumeCheck) {
                WriteDebugLog(tag, "No Responce maybe timeout", 0, m_nSlot);
                return 0;
            }
            if (mode == ReplyMode::WaitForDevice) {
                WriteDebugLog(tag, "No Responce maybe timeout", 0, m_nSlot);
                return Internal(QXS_ERROR_TRANSFER);
            }
            result = ReportError(Internal(QXS_ERROR_DEVICE), "");
            // Silence counts as a read too, so the 36th read without an answer gives up.
            if (++reads > 35) return ReportError(Internal(QXS_ERROR_DEVICE), "");
            continue;
        }

        std::snprintf(line, sizeof line, "GetResponse[%02X%02X][%s] Queue:%d", ReplyCommandCode(reply),
                      reply[kDeviceCodeOffset], tag, m_nQueueCount);
        WriteDebugLog("ReadDeviceData", line, 0, m_nSlot);
        ++reads;
        Each(m_Roles.replies, &ReplySideReader::OnReplyRead, reply);
        if (ReplyCommandCode(reply) == 0x26) {
            // The notification may read in turn: keep this reply.
            const Packet kept = reply;
            if (ReplyKindOf(kept) == ReplyKind::Error) {
                // A refused command of the notification group, not a notification: its payload is an error number.
                WriteDebugLogPacket(tag, kept.data(), 1, 64, 3, CodeOf(kept), m_nSlot);
                Each(m_Roles.replies, &ReplySideReader::OnRefusal, kept[kDeviceCodeOffset], ReplyErrorNumber(kept));
            } else {
                Each(m_Roles.replies, &ReplySideReader::OnNotification, kept, tag);
            }
            // A nested read overwrites the shared reply packet; the mode checks below and the
            // caller need this one.
            reply = kept;
            // Set for a refusal as well, so either kind of group 0x26 reply ends a Notification
            // read.
            notificationSeen = true;
        } else if (!(ReadWord(reply, kSequenceOffset) & kProbeBit) && m_nQueueCount > 0) {
            // Replies of group 0x26 and probe replies settle no queued command, so they leave the
            // count alone.
            --m_nQueueCount;
        }

        if (mode == ReplyMode::WaitForDevice || mode == ReplyMode::ResumeCheck) {
            WriteDebugLogPacket(tag, reply.data(), 1, 64, 1, CodeOf(reply), m_nSlot);
            if (mode == ReplyMode::WaitForDevice) DropUnansweredCommands();
            return 0;
        }
        // Other replies are read past here; they have already been taken off the queue count
        // above.
        if (mode == ReplyMode::Notification) {
            if (notificationSeen) {
                WriteDebugLogPacket(tag, reply.data(), 1, 64, 1, CodeOf(reply), m_nSlot);
                return 0;
            }
        } else if (ReplyAnswers(reply, command)) {
            switch (ReplyKindOf(reply)) {
            case ReplyKind::Final:
                WriteDebugLogPacket(tag, reply.data(), 1, 64, 1, CodeOf(reply), m_nSlot);
                Each(m_Roles.replies, &ReplySideReader::AfterFinalReply, command, callStart);
                return 0;
            case ReplyKind::Error: {
                WriteDebugLogPacket(tag, reply.data(), 1, 64, 3, CodeOf(reply), m_nSlot);
                char number[16];
                std::snprintf(number, sizeof number, "%d", int(ReplyErrorNumber(reply)));
                result = ReportError(Internal(QXS_ERROR_DEVICE), number);
                // Puts the count past the limit of 35, so the check below the switch leaves the
                // loop at once with `result`.
                reads = 36;
                mayFail = false;
                break;
            }
            case ReplyKind::NotFinal: break;
            }
        } else {
            // An answer to some other command is only logged, and reading goes on.
            WriteDebugLogPacket(tag, reply.data(), 1, 64, 10, CodeOf(reply), m_nSlot);
        }

        if (reads > 35) {
            if (!mayFail) return result;
            return TransmitFail(false);
        }
    }
}

// Takes off the commands each side reader reports after a wait read, stopping at zero: a count of
// 2 less 3 gives 0.
void CKavroQxDevice::DropUnansweredCommands()
{
    for (ReplySideReader* reader : m_Roles.replies) m_nQueueCount = std::max(0, m_nQueueCount - reader->AfterWaitRead());
}

// Sends a "0801" probe to a silent controller and returns what ReceiveProbeReply gives. The probe
// is built in the shared command packet, so the caller's command is saved first and put back on
// both ways out.
int CKavroQxDevice::CheckReadDevice(BYTE* replyBuffer, const char* tag)
{
    Packet& command = m_codec.CommandPacket();
    const Packet saved = command;
    const int queue = m_nQueueCount;
    m_codec.BuildPacketHeader(1, m_nSlot, m_StatusPage[2]);
    m_codec.EncodeCommand("0801");
    m_codec.SetPacketChecksum();
    if (!m_Link.SendProbe(command.data())) {
        command = saved;
        WriteDebugLog("CheckReadDevice", "Dummy Send NG", 0, m_nSlot);
        return 0;
    }
    WriteDebugLog("CheckReadDevice", "Dummy Send OK", 0, m_nSlot);
    Packet reply{};
    const int got = m_Link.ReceiveProbeReply(reply.data());
    if (replyBuffer) std::memcpy(replyBuffer, reply.data(), kPacketSize);
    // A reply without the probe bit is a real one and still goes to the caller through the buffer.
    // A packet left all zero also counts as not a probe.
    const bool notProbe = !(ReadWord(reply, kSequenceOffset) & kProbeBit);
    char line[128];
    std::snprintf(line, sizeof line, "GetResponse[%02X%02X][%s] Queue:%d,%d", ReplyCommandCode(reply),
                  reply[kDeviceCodeOffset], tag, queue, notProbe ? 1 : 0);
    WriteDebugLog("CheckReadDevice", line, 0, m_nSlot);
    if (notProbe && (queue == 0 || queue == 1)) m_Link.RefreshHandle();
    // ReadDeviceData goes on to compare replies with this packet, so the original command must be
    // back in it.
    command = saved;
    return got;
}

// Reads replies until none is owed or `maxMs` has passed, without resending. A limit of zero or
// less reads nothing and reports a timeout if replies are owed. A close can end the wait with S_OK
// while `remaining` is still above zero.
HRESULT CKavroQxDevice::WaitForDevice(LONG maxMs, LONG* remaining)
{
    if (!remaining) return ReportError(E_POINTER, "");
    const DWORD start = GetTickCount();
    // Held in 64 bits so that adding 10 to the largest LONG below cannot overflow.
    const int64_t limit = maxMs;
    int64_t elapsed = 0;
    while (m_nQueueCount > 0 && elapsed < limit) {
        const HRESULT hr = ReadDeviceData("WaitForDevice", ReplyMode::WaitForDevice, 0);
        elapsed = GetTickCount() - start;
        if (Closing()) break;
        // Silence ends the wait early by passing the limit: 500 becomes 510, which gives the port
        // timeout below if replies are still owed.
        if (hr == Internal(QXS_ERROR_TRANSFER)) elapsed = limit + 10;
    }
    if (m_nQueueCount < 0) m_nQueueCount = 0;
    *remaining = m_nQueueCount;
    if (elapsed < limit || m_nQueueCount == 0) return S_OK;
    return ReportError(Internal(QXS_ERROR_PORTTIMEOUT), "");
}

// Any non-zero value is stored as 1. The watchers hear only of a change from 1 to 0, while the
// status message is posted on every 0, even a repeated one, if the window exists.
HRESULT CKavroQxDevice::put_Overlapped(LONG newVal)
{
    char line[48];
    std::snprintf(line, sizeof line, "New overlapped value[%d]", int(newVal));
    WriteDebugLog("put_Overlapped", line, 0, m_nSlot);
    const LONG old = m_lOverlapped;
    m_lOverlapped = newVal != 0 ? 1 : 0;
    if (newVal == 0) {
        if (old == 1) Each(m_Roles.exchange, &ExchangeWatcher::OnOverlappedOff);
        if (IsWindow()) PostMessage(kStatusChangedMessage, 0, 0);
    }
    return S_OK;
}

}  // namespace qxs
