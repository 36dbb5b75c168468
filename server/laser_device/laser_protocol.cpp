// The laser packet exchange of one device: header and encoding, sending, reading and matching
// the replies, the composed status, the close sequence and the status texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/errors/error_codes.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/text/big_endian.h"
#include "platform/text/decimal_number.h"
#include "server/laser_device/kavro_laser_device.h"
#include "server/log/laser_log.h"
#include "server/text/command_code.h"
#include "server/transport/driver_error_text.h"

namespace qxs {

namespace {

// The tick goes through int, so a count above 0x7FFFFFFF prints as a negative number; otherwise it
// is zero-padded to ten digits.
constexpr const char* kStatusTextFormat = "QM5R DEVICE UPDATE %010d %s";

std::string Hex(const BYTE* bytes, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string StatusText(DWORD tick, const BYTE* page)
{
    // The longest text fits: 19 characters before the tick, at most 11 for a signed tick, a space
    // and 128 hex digits make 159 plus the terminator.
    char text[200];
    std::snprintf(text, sizeof text, kStatusTextFormat, int(tick), Hex(page, kLaserPacketSize).c_str());
    return text;
}

// For "3,0,1" this reads "3"; without a comma, find gives npos and substr keeps the whole answer.
int FirstField(const std::string& answer) { return kp::text::ReadCInt(answer.substr(0, answer.find(','))); }

}  // namespace

void CKavroLaserDevice::BuildPacketHeader()
{
    // The sequence steps from 0xFFFF to 1, so this step never produces 0.
    m_wSequence = WORD(m_wSequence == 0xFFFF ? 1 : m_wSequence + 1);
    BuildLaserPacketHeader(m_abPacket, m_wSequence);
}

bool CKavroLaserDevice::EncodeCommand(const std::string& command) { return EncodeLaserCommand(m_abPacket, command); }

int CKavroLaserDevice::SendPacket() { return m_Link.Send(m_abPacket); }

HRESULT CKavroLaserDevice::ReadDeviceData(const char* name, ReplyMode mode)
{
    const bool waitForDevice = mode == ReplyMode::WaitForDevice;
    const BYTE group = m_abPacket[10];
    // An attempt is used up by a failed receive as well as by a reply that does not settle the
    // command, so this bounds both together.
    const int tries = group == 0x20 || group == 0x21 || group == 0x22 ? 35 : 5;
    for (int attempt = 0; attempt < tries; ++attempt) {
        std::memset(m_abReply, 0, sizeof m_abReply);
        if (!m_Link.Receive(m_abReply)) {
            // This mode makes a single receive and returns S_OK even when nothing came, so the
            // result does not tell the caller that a reply arrived.
            if (waitForDevice) {
                WriteLaserDebugLog(name, "No Responce maybe timeout", 1, m_nMemberIndex);
                return S_OK;
            }
            char error[200];
            GetDriverErrorText(error, sizeof error);
            char line[320];
            std::snprintf(line, sizeof line, "[%s]Communication Error<Retry>:%s", name, error);
            WriteLaserDebugLog("ReadDeviceData", line, 3, m_nMemberIndex);
            // Reported once per failed attempt with the result dropped; a later matching reply can
            // still make the call return S_OK.
            ReportError(Internal(QXS_ERROR_DEVICE), "");
            continue;
        }
        char line[96];
        std::snprintf(line, sizeof line, "GetResponse[%02X%02X][%s]", CommandCodeOf(m_abReply), m_abReply[11], name);
        WriteLaserDebugLog("KavroLaserDevice::ReadDeviceData", line, 1, m_nMemberIndex);
        // Any received packet counts here, before it is matched; the test keeps the counter from
        // going below zero.
        if (m_nPendingReplies > 0) --m_nPendingReplies;
        const WORD number = LaserCommandNumber(m_abReply);
        if (waitForDevice) {
            WriteLaserDebugLogPacket(name, m_abReply, 1, kLaserPacketSize, 1, number, m_nMemberIndex);
            return S_OK;
        }
        const bool answers = CommandCodeOf(m_abReply) == m_abPacket[10] && m_abReply[11] == m_abPacket[11];
        if (!answers) {
            WriteLaserDebugLogPacket(name, m_abReply, 1, kLaserPacketSize, 10, number, m_nMemberIndex);
            continue;
        }
        // Byte 10 holds kind and group together: 0x61 is kind 1 in group 0x21, 0xE1 is kind 3 in
        // the same group. Kinds 0 and 2 end neither way and go on to the next attempt.
        const int kind = m_abReply[10] >> 6;
        if (kind == kLaserReplyDone) {
            WriteLaserDebugLogPacket(name, m_abReply, 1, kLaserPacketSize, 1, number, m_nMemberIndex);
            return S_OK;
        }
        if (kind == kLaserReplyError) {
            WriteLaserDebugLogPacket(name, m_abReply, 3, kLaserPacketSize, 3, number, m_nMemberIndex);
            char detail[16];
            // An error reply carries its number in the first two payload bytes, so 01 2C gives
            // "300".
            std::snprintf(detail, sizeof detail, "%d", int(kp::text::ReadBigEndian16(m_abReply + 14)));
            return ReportError(Internal(QXS_ERROR_DEVICE), detail);
        }
    }
    WriteLaserDebugLog("KavroLaserDevice::ReadDeviceData", "KOL_ERROR_TRANSMITFAIL<End>", 3, m_nMemberIndex);
    return ReportError(Internal(QXS_ERROR_TRANSMITFAIL), "");
}

// Composes a status page from single queries. The caller must pass a zeroed page: some bytes are
// built with OR, and a query that fails leaves its part as it was. The highest byte written is 31.
void CKavroLaserDevice::ReadStatusAll(BYTE* status)
{
    const CComBSTR cookie = HeldCookie();
    auto ask = [&](const char* command, int* value) {
        CComBSTR answer("0");
        const HRESULT hr = GetStringData(cookie, CComBSTR(command), &answer);
        // Only an exact S_OK counts, and the value is left alone otherwise, so each use of v below
        // depends on its own answer.
        if (hr == S_OK) *value = FirstField(kp::bstr::ToUtf8(answer));
        return hr == S_OK;
    };
    int v = 0;
    if (ask("1943", &v)) status[4] = BYTE(v);
    if (ask("29A0", &v)) status[5] = BYTE(v * 2);
    for (int k = 1; k <= 6; ++k) {
        const std::string command = "29A" + std::to_string(k);
        // Each answer gives one bit: a 1 from 29A3 sets 0x04.
        if (ask(command.c_str(), &v)) status[7] |= BYTE((v & 1) << (k - 1));
    }
    if (ask("1941", &v)) status[9] = BYTE(v);
    // Shares byte 9 with the answer before it: 2 from 1941 and 3 from 1940 give 0x32. The plain
    // assignment must come first, or it would wipe these bits.
    if (ask("1940", &v)) status[9] |= BYTE(v * 16);
    if (ask("1B54", &v)) status[12] = BYTE(v);
    if (ask("1B50", &v)) status[12] |= BYTE(v * 2);
    for (int k = 0; k < 8; ++k) {
        const std::string command = "29B" + std::to_string(k);
        if (ask(command.c_str(), &v)) {
            // Eight big-endian words fill bytes 16 to 31; 29B3 lands at 22.
            kp::text::WriteBigEndian16(status + 16 + 2 * k, uint32_t(v));
        }
    }
}

// Asks for the type first, since it selects the 21A commands. Results of the sends are ignored, so
// one failure does not hold back the rest.
void CKavroLaserDevice::SendCloseSequence()
{
    const CComBSTR cookie = HeldCookie();
    auto send = [&](const char* command) { SendStringData(cookie, CComBSTR(command), CComBSTR("")); };
    int type = 0;
    {
        CComBSTR answer("0");
        if (GetStringData(cookie, CComBSTR("1943"), &answer) == S_OK)
            type = kp::text::ReadCInt(kp::bstr::ToUtf8(answer));
    }
    if (type == 1) {
        send("21A0,2,0,0");
    } else {
        for (int k = 1; k <= 4; ++k) send(("21A" + std::to_string(k) + ",1,0,0").c_str());
        // A failed query leaves type at 0, which takes this path and ends with 21A5.
        send(type == 2 ? "21A7,0,0,0" : "21A5,1,0,0");
    }
    send("1350,0");
    send("1352,0");
    send("1140,2");
}

void CKavroLaserDevice::_GetStatusEvent(LPARAM kind)
{
    BYTE page[kLaserPacketSize] = {};
    if (!m_Link.StatusPage(page) || page[0] != 'Q') return;
    // Only a page change is dropped as a duplicate; the elapsed events must get through with an
    // identical page, since their text is due anyway.
    if (kind == kLaserPageChanged && std::memcmp(page, m_abLastStatus, kLaserPacketSize) == 0) return;
    WriteLaserDebugLogHex("KavroLaserDevice::_GetStatusEvent", page, 1, kLaserPacketSize, m_nMemberIndex);
    // Leaving before the copy below keeps the old page remembered, so the same page still counts
    // as changed on a later call.
    if (m_bOverlapped) return;
    const std::string hex = Hex(page, kLaserPacketSize);
    std::memcpy(m_abLastStatus, page, kLaserPacketSize);
    DWORD tick;
    if (kind == kLaserShutterElapsed) {
        tick = GetTickCount();
    } else if (kind == kLaserFiberElapsed) {
        // Counts down one per event: from 3, two calls return and the third sends the text. A
        // count already at 0 sends at once and is set back to 0.
        if (--m_nFiberWaitCount > 0) return;
        m_nFiberWaitCount = 0;
        tick = GetTickCount();
    } else {
        tick = m_Link.StatusTime();
    }
    const std::string text = StatusText(tick, page);
    if (m_bNormalStatusRequested) {
        m_bNormalStatusRequested = 0;
        // The text is stored before the event is set, so that a woken waiter finds it; clearing
        // the flag makes one request take one text.
        m_strNormalStatusText = text;
        SetEvent(m_hStatusUpdateEvent);
    }
    FireText(text);
}

void CKavroLaserDevice::_GetStatusAllEvent()
{
    BYTE status[kLaserPacketSize] = {};
    ReadStatusAll(status);
    WriteLaserDebugLogHex("_GetStatusEvent", status, 1, kLaserPacketSize, m_nMemberIndex);
    // The composed page has 0 in byte 0, while a page from the link must start with 'Q', so the
    // next page change compared with this one is never taken for a duplicate.
    std::memcpy(m_abLastStatus, status, kLaserPacketSize);
    m_strStatusAllText = StatusText(GetTickCount(), status);
    FireText(m_strStatusAllText);
}

}  // namespace qxs
