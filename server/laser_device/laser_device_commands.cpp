// What a client sees of a laser unit: the IPort, IDevice and IKavroLaserDevice methods, the
// lock check and the device type.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/bstr.h"
#include "platform/kernel/kernel.h"
#include "platform/base/clock.h"
#include "platform/registry/registry.h"
#include "server/commands/command_text.h"
#include "server/device/client_check_hooks.h"
#include "framework/errors/error_codes.h"
#include "server/laser_device/kavro_laser_device.h"
#include "server/log/laser_log.h"
#include "server/log/log_settings.h"
#include "platform/text/big_endian.h"
#include "server/text/bstr_text.h"
#include "platform/text/decimal_number.h"
#include "server/text/registry_text.h"

namespace qxs {

namespace {

// Both the load and the store of the simulator type open this key, so its text must stay as it is
// for an already kept type to be found.
constexpr const char* kSimulationKey = "Software\\Kavro\\DoZud\\4LaserSimlation";

// A command needs its group and code: four characters before any comma.
bool HasCommandHead(const std::string& command) { return command.find(',') >= 4 && command.size() >= 4; }

HRESULT Err(EnumKavroQxSError code) { return Internal(code); }

// A class that holds the port mutex for a scope.
class PortLock {
public:
    // Waits without a time limit, so a command blocks until the port is free; _LockPort instead
    // tries once with a zero timeout and answers S_FALSE.
    explicit PortLock(CMutex& mutex) : mutex_(mutex) { mutex_.Lock(INFINITE); }
    ~PortLock() { mutex_.Unlock(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

private:
    CMutex& mutex_;
};

}  // namespace

// --- IPort ------------------------------------------------------------------------------------

HRESULT CKavroLaserDevice::get_Address(BSTR* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    LONG available = 0;
    // An unavailable unit is no error for the caller: the text takes the place of the address and
    // the result is still S_OK, even when the availability query itself failed.
    if (get_IsAvailable(&available) != S_OK || available != 1) {
        *pVal = kp::bstr::FromUtf8("Not Connected.");
        return S_OK;
    }
    *pVal = kp::bstr::FromUtf8(m_strAddress);
    return S_OK;
}

HRESULT CKavroLaserDevice::Connect()
{
    ++m_nConnectCount;
    const HRESULT hr = put_Connected(1);
    if (hr == S_OK) _GetStatusAllEvent();
    return hr;
}

HRESULT CKavroLaserDevice::Disconnect()
{
    // The count stops at 0, so surplus calls cannot make it negative. The port is not closed here,
    // because put_Connected returns at once when given 0.
    if (m_nConnectCount > 0) --m_nConnectCount;
    put_Connected(0);
    return S_FALSE;
}

HRESULT CKavroLaserDevice::get_Connected(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = m_nConnectCount != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CKavroLaserDevice::put_Connected(LONG newVal)
{
    if (!newVal) return S_FALSE;
    // A port that is already open counts as success without a second open. When opening fails, the
    // link decides whether the client sees an error or just S_FALSE.
    if (IsPortOpen() || OpenPort()) return S_OK;
    return m_Link.FailedOpenIsError() ? ReportError(Err(QXS_ERROR_NOTCONNECTED), "") : S_FALSE;
}

HRESULT CKavroLaserDevice::_LockPort() { return m_PortMutex.Lock(0) ? S_OK : S_FALSE; }

HRESULT CKavroLaserDevice::_UnlockPort()
{
    m_PortMutex.Unlock();
    return S_OK;
}

HRESULT CKavroLaserDevice::get_LastResponse(BSTR* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = kp::bstr::FromUtf8(m_strLastResponse);
    return S_OK;
}

// --- the lock check -----------------------------------------------------------------------------

HRESULT CKavroLaserDevice::CheckLock(BSTR LockCookie, int read)
{
    // A call with the holder's cookie shows that the holder is still there, so it cancels a
    // pending timeout. A call by someone else while the timeout is pending first asks for the old
    // lock to be released. Example: "A" holds the lock, its timeout is pending and "B" writes;
    // once the unlock has emptied the cookie, B passes, otherwise B gets QXS_ERROR_BUSY. Reads
    // skip that last test but can still set off the unlock.
    const std::string caller = Utf8(LockCookie);
    if (caller == m_strLockCookie) m_bTimeoutPending = 0;
    if (m_bTimeoutPending) {
        const HRESULT hr = _UnlockDevice(HeldCookie());
        if (FAILED(hr)) return ReportError(hr, "");
    }
    if (!read && !m_strLockCookie.empty() && m_strLockCookie != caller) return ReportError(Err(QXS_ERROR_BUSY), "");
    return S_OK;
}

// --- IDevice ----------------------------------------------------------------------------------

HRESULT CKavroLaserDevice::GetStringData(BSTR LockCookie, BSTR strCommand, BSTR* pVal)
{
    if (!pVal || !strCommand) return ReportError(E_POINTER, "");
    PortLock port(m_PortMutex);
    HRESULT hr = CheckLock(LockCookie, 1);
    if (hr != S_OK) return hr;
    const std::string command = Utf8(strCommand);
    // The two status texts are answered from the stored strings, without opening the port or
    // sending a packet. The names cannot be confused, since "QM5R_NORMAL_STS" does not contain
    // "QM5R_STS".
    const bool all = command.find("QM5R_STS") != std::string::npos;
    if (all || command.find("QM5R_NORMAL_STS") != std::string::npos) {
        // The caller's old string is freed, so *pVal must be null or a valid BSTR on entry. On the
        // error paths it is left untouched.
        SysFreeString(*pVal);
        *pVal = kp::bstr::FromUtf8(all ? m_strStatusAllText : m_strNormalStatusText);
        return S_OK;
    }
    // A command without its four-character head would go out as a bare header.
    if (!HasCommandHead(command)) return ReportError(Err(QXS_ERROR_INVALIDARG), "");
    if (!EnsureOpen()) {
        WriteLaserDebugLog("KavroLaserDevice::GetStringData", "KOL_ERROR_TRANSMITFAIL<End>", 3, m_nMemberIndex);
        return ReportError(Err(QXS_ERROR_TRANSMITFAIL), "");
    }
    BuildPacketHeader();
    EncodeCommand(command);
    if (!SendPacket()) return ReportError(Err(QXS_ERROR_DEVICE), "");
    // One more reply is owed from here on; WaitForDevice keeps reading until this count is down to
    // 0.
    ++m_nPendingReplies;
    hr = ReadDeviceData("GetStringData", ReplyMode::Command);
    if (hr == S_OK) {
        SysFreeString(*pVal);
        *pVal = kp::bstr::FromUtf8(DecodeReply());
    }
    return hr;
}

HRESULT CKavroLaserDevice::SendStringData(BSTR LockCookie, BSTR strCommand, BSTR strArgument)
{
    if (!strCommand && !strArgument) return ReportError(E_POINTER, "");
    PortLock port(m_PortMutex);
    std::string command = Utf8(strCommand);
    // The 0 marks a write, so a client other than the lock holder is turned away here, before
    // anything is sent.
    HRESULT hr = CheckLock(LockCookie, 0);
    if (hr != S_OK) {
        char line[160];
        std::snprintf(line, sizeof line, "CheckLock Error<%8x>:%s", unsigned(hr), command.c_str());
        WriteLaserDebugLog("KavroLaserDevice::SendByteData", line, 3, m_nMemberIndex);
        return hr;
    }
    // This command goes to the link and never becomes a packet, so it needs neither an open port
    // nor a command head. "ShowWindow,1234,5" gives owner 1234 and show value 5; without the
    // second comma both stay 0.
    if (BeginsWith(command, "ShowWindow")) {
        intptr_t owner = 0;
        int show = 0;
        const size_t comma = command.find(',');
        if (comma != std::string::npos) {
            const std::string rest = command.substr(comma + 1);
            const size_t second = rest.find(',');
            if (second != std::string::npos) {
                owner = intptr_t(kp::text::ReadDecimal(rest.c_str(), kp::text::NumberRule::CLong));
                show = kp::text::ReadCInt(rest.c_str() + second + 1);
            }
        }
        return m_Link.ShowWindow(reinterpret_cast<void*>(owner), show) ? S_OK : S_FALSE;
    }
    // Only the simulated unit takes a device type.
    if (!m_Link.SettableType() && BeginsWith(command, "1143")) return ReportError(Err(QXS_ERROR_DEVICE), "");
    if (!HasCommandHead(command)) return ReportError(Err(QXS_ERROR_INVALIDARG), "");
    if (!EnsureOpen()) {
        WriteLaserDebugLog("KavroLaserDevice::SendStringData", "KOL_ERROR_TRANSMITFAIL<End>", 3, m_nMemberIndex);
        return ReportError(Err(QXS_ERROR_TRANSMITFAIL), "");
    }
    const std::string argument = Utf8(strArgument);
    // Command "1143" with argument "2" goes out as "1143,2". An empty argument adds no comma,
    // which the encoder turns into a packet with payload length 0.
    if (!argument.empty()) command += "," + argument;
    WriteLaserDebugLog("KavroLaserDevice::SendByteData", ("SEND[" + command + "]").c_str(), 1, m_nMemberIndex);
    BuildPacketHeader();
    EncodeCommand(command);
    WriteLaserDebugLogPacket("KavroLaserDevice::SendByteData", m_abPacket, 1, kLaserPacketSize, 1,
                             LaserCommandNumber(m_abPacket), m_nMemberIndex);
    // A page report still waiting in the queue is taken out and made here, so it comes before the
    // 21AE packet instead of after it.
    if (BeginsWith(command, "21AE") && RemoveQueuedPageMessage()) _GetStatusEvent(kLaserPageChanged);
    if (!SendPacket()) return ReportError(Err(QXS_ERROR_DEVICE), "");
    ++m_nPendingReplies;
    // In overlapped mode the call ends once the packet is sent. The reply stays in the pending
    // count for WaitForDevice to collect, and the follow-up steps below are not started from here.
    if (m_bOverlapped) return S_OK;
    hr = ReadDeviceData("SendStringData", ReplyMode::Command);
    if (hr == S_OK) {
        // The order of the tests matters: 21A0 and 21AE also begin with "21A" and would otherwise
        // start a shutter wait. 21A0 starts the fibre wait, 21AE just sets the flag for the normal
        // status, and the rest, such as 21A1, start the shutter wait.
        if (BeginsWith(command, "21A0")) StartWait(true);
        else if (BeginsWith(command, "21AE")) m_bNormalStatusRequested = 1;
        else if (BeginsWith(command, "21A")) StartWait(false);
    }
    return hr;
}

HRESULT CKavroLaserDevice::GetLongData(BSTR LockCookie, BSTR strCommand, LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    const std::string command = Utf8(strCommand);
    // Client check names are answered by the shared check list, with no lock check and no traffic
    // to the unit.
    if (command.find("Global\\KavroQxSClientCheck") != std::string::npos) {
        *pVal = ClientChecks().IsNewClientCheck(command);
        return S_OK;
    }
    WriteLaserDebugLog("LaserDevice::GetLongData", command.c_str(), 1, m_nMemberIndex);
    // The string starts out allocated with the caller's value; GetStringData frees it when it
    // stores a reply. If the call does not return S_OK, the caller gets -1 instead of a number.
    CComBSTR answer(std::to_string(*pVal).c_str());
    const HRESULT hr = GetStringData(LockCookie, strCommand, &answer);
    *pVal = -1;
    if (hr == S_OK) *pVal = LONG(kp::text::ReadCInt(Utf8(answer)));
    return hr;
}

HRESULT CKavroLaserDevice::SendLongData(BSTR LockCookie, BSTR strCommand, LONG lArgument)
{
    const std::string command = Utf8(strCommand);
    if (command.find("Global\\KavroQxSClientCheck") != std::string::npos) {
        ClientChecks().AddClientCheck(command);
        return S_OK;
    }
    // The window list is created on the first add. Adding and removing handles needs no lock
    // cookie, and removing before the first add is answered with S_OK.
    if (command.find("AddEventWndHandle") != std::string::npos) {
        if (!m_pDeviceHWndEvents) m_pDeviceHWndEvents = std::make_unique<CDeviceHWndEvents>();
        // Window handles carry 32 significant bits, so widening the LONG with its sign restores
        // the handle in a 64-bit process too.
        m_pDeviceHWndEvents->AddEventWndHandle(reinterpret_cast<HWND>(static_cast<intptr_t>(lArgument)));
        return S_OK;
    }
    if (command.find("RemoveEventWndHandle") != std::string::npos) {
        if (m_pDeviceHWndEvents)
            m_pDeviceHWndEvents->RemoveEventWndHandle(reinterpret_cast<HWND>(static_cast<intptr_t>(lArgument)));
        return S_OK;
    }
    const HRESULT hr = SendStringData(LockCookie, strCommand, CComBSTR(std::to_string(lArgument).c_str()));
    return ReportError(hr, "");
}

HRESULT CKavroLaserDevice::GetStatusData(BSTR LockCookie, BSTR strCommand, EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    LONG value = *pVal == StatusUnknown ? 2 : (*pVal != 0 ? 1 : 0);
    const HRESULT hr = GetLongData(LockCookie, strCommand, &value);
    *pVal = StatusUnknown;
    // A reply of 0 or 1 becomes false or true. Another number, such as 2, leaves StatusUnknown
    // although the result is S_OK, so callers must look at both.
    if (hr == S_OK) {
        if (value == 0) *pVal = StatusFalse;
        else if (value == 1) *pVal = StatusTrue;
    }
    return hr;
}

// Nothing is sent to the unit and no lock is checked: the command text itself is fired as a status
// event. The argument matters just for refusing StatusUnknown.
HRESULT CKavroLaserDevice::SendStatusData(BSTR, BSTR strCommand, EnumStatus statusArgument)
{
    if (statusArgument == StatusUnknown) return ReportError(E_INVALIDARG, "");
    Fire_OnStatusChanged(strCommand);
    return S_OK;
}

// --- IKavroLaserDevice -------------------------------------------------------------------------

HRESULT CKavroLaserDevice::get_Overlapped(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = m_bOverlapped;
    return S_OK;
}

HRESULT CKavroLaserDevice::put_Overlapped(LONG newVal)
{
    char line[64];
    std::snprintf(line, sizeof line, "New overlapped value[%d]", int(newVal));
    WriteLaserDebugLog("KavroLaserDevice::put_Overlapped", line, 1, m_nMemberIndex);
    m_bOverlapped = newVal ? 1 : 0;
    // Leaving overlapped mode asks for one fresh page report. A page message that is already
    // queued is removed first, so that it does not add a second report, and the new one is posted
    // after the pause. The pause's result is not used, so the message is posted even when a close
    // cut the pause short, provided the window still exists.
    if (!newVal) {
        RemoveQueuedPageMessage();
        Pause(30);
        if (IsWindow()) PostMessage(kLaserStatusMessage, 0, kLaserPageChanged);
    }
    return S_OK;
}

HRESULT CKavroLaserDevice::WaitForDevice(LONG lMaxTimeouts, LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    const DWORD start = GetTickCount();
    char line[64];
    std::snprintf(line, sizeof line, "Queue Count :[%02d]( Before)", m_nPendingReplies);
    WriteLaserDebugLog("KavroLaserDevice::WaitForDevice", line, 1, m_nMemberIndex);
    bool timedOut = false;
    while (m_nPendingReplies > 0) {
        // lMaxTimeouts is compared with elapsed milliseconds. The unsigned subtraction survives
        // the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives 32. The time is checked
        // between reads, so a read in progress can run past the limit, and a limit of 0 fails at
        // once if replies are pending.
        if (LONG(GetTickCount() - start) >= lMaxTimeouts) {
            timedOut = true;
            break;
        }
        ReadDeviceData("WaitForDevice", ReplyMode::WaitForDevice);
    }
    // The cleaned count is also handed out after a timeout, so a caller that gets the error can
    // still see how many replies were owed.
    if (m_nPendingReplies < 0) m_nPendingReplies = 0;
    std::snprintf(line, sizeof line, "Queue Count :[%02d]( After)", m_nPendingReplies);
    WriteLaserDebugLog("KavroLaserDevice::WaitForDevice", line, 1, m_nMemberIndex);
    *pVal = m_nPendingReplies;
    return timedOut ? ReportError(Err(QXS_ERROR_PORTTIMEOUT), "") : S_OK;
}

HRESULT CKavroLaserDevice::_ResetWait()
{
    // Forgets the owed replies without reading them; a WaitForDevice that follows finds nothing to
    // wait for.
    m_nPendingReplies = 0;
    return S_OK;
}

HRESULT CKavroLaserDevice::get_IsAvailable(LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    const int available = m_Link.Availability(m_nMemberIndex);
    // Negative means the query failed. Other values are passed on unchanged, and get_Address
    // accepts just 1 as available.
    if (available < 0) return ReportError(E_FAIL, "");
    *pVal = available;
    return S_OK;
}

HRESULT CKavroLaserDevice::GetStatusValue(int position, int* value)
{
    if (!value) return ReportError(E_POINTER, "");
    if (position < 0 || position > 63) return ReportError(Err(QXS_ERROR_INVALIDARG), "");
    BYTE page[kLaserPacketSize] = {};
    m_Link.StoredPage(page);
    // Even positions from 16 to 30 are the starts of eight big-endian 16-bit values; other
    // positions give a single byte. With bytes 0x01 0x2C at 16 and 17, position 16 gives 300 and
    // position 17 gives 44.
    if (position >= 16 && position <= 30 && position % 2 == 0) *value = kp::text::ReadBigEndian16(page + position);
    else *value = page[position];
    return S_OK;
}

// --- device type ------------------------------------------------------------------------------

HRESULT CKavroLaserDevice::GetDeviceType(BSTR* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    std::string value;
    HRESULT hr = S_OK;
    // The simulated unit is asked while it is loaded; otherwise its kept type answers.
    if (!m_Link.SettableType() || m_Link.IsOpen()) {
        CComBSTR answer("");
        // The device's own query uses the held cookie, so CheckLock takes it for the holder and
        // does not release the lock on its account.
        hr = GetStringData(HeldCookie(), CComBSTR("1943"), &answer);
        value = Utf8(answer);
    } else {
        value = LoadSimulatorDeviceType();
    }
    std::string name;
    if (hr == S_OK) {
        static const char* const kinds[] = {"Single", "FiberSwitcher", "FiberSplitter"};
        // Types 0 to 2 pick a name that follows the link's prefix. An empty or out-of-range answer
        // gives an empty name, still with S_OK.
        const int type = value.empty() ? -1 : kp::text::ReadCInt(value);
        if (type >= 0 && type <= 2) name = std::string(m_Link.TypePrefix()) + kinds[type];
    }
    *pVal = kp::bstr::FromUtf8(name);
    return ReportError(hr, "");
}

std::string CKavroLaserDevice::LoadSimulatorDeviceType()
{
    HKEY key = OpenOrCreateUserKey(kSimulationKey);
    // A missing key or value reads as type 1, which GetDeviceType reports as "FiberSwitcher".
    if (!key) return "1";
    char text[257];
    const bool read = ReadRegistryText(key, "DeviceType", text, RegistryTextKinds::PlainOnly);
    RegCloseKey(key);
    return read ? std::string(text) : std::string("1");
}

int CKavroLaserDevice::StoreSimulatorDeviceType()
{
    HKEY key = OpenOrCreateUserKey(kSimulationKey);
    if (!key) return 1;
    CComBSTR answer("");
    // The type comes from the unit itself, so this must run while it can still answer. The result
    // is 0 on success, 1 when the key or the query fails, and otherwise the registry's error code.
    const HRESULT hr = GetStringData(HeldCookie(), CComBSTR("1943"), &answer);
    LONG rc = 1;
    if (hr == S_OK) {
        // The value keeps its 8 bytes, zero-padded, as readers of the key have always found it.
        char buffer[8] = {};
        const std::string type = Utf8(answer);
        // At most 7 characters are copied, so the last byte stays zero and ends the string.
        std::memcpy(buffer, type.data(), std::min(type.size(), sizeof buffer - 1));
        rc = RegSetValueExA(key, "DeviceType", 0, REG_SZ, reinterpret_cast<const BYTE*>(buffer), sizeof buffer);
    }
    RegCloseKey(key);
    return int(rc);
}

void CKavroLaserDevice::LoadLogSettings()
{
    // A value missing here is 0: the level drops to 0, the size limit stays.
    DWORD level = 0;
    LONG megabytes = 0;
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // arguments.
    qxs::LoadLogSettings(level, megabytes, RegistryTextKinds::PlainOnly);
}

}  // namespace qxs
