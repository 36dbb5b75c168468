// The command interpreter: the IDevice command methods of the microscope device. Each checks
// the caller's lock cookie, answers the server's own pseudo-commands, and otherwise encodes the
// text, sends it, reads and decodes the reply.
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/errors/error_codes.h"
#include "platform/base/bstr.h"
#include "server/commands/command_keywords.h"
#include "server/commands/command_text.h"
#include "server/device/client_check_hooks.h"
#include "server/device/kavro_qx_device.h"
#include "server/device/port_lock.h"
#include "server/device/status_texts.h"
#include "server/log/debug_log.h"
#include "server/text/bstr_text.h"

namespace qxs {

namespace {

// Frees the old string before storing the new one, so the target must hold null or a BSTR this
// code may free; an uninitialised pointer would be freed as it stands.
void ReplaceBstr(BSTR* target, const std::string& text)
{
    SysFreeString(*target);
    *target = kp::bstr::FromUtf8(text);
}

}  // namespace

// Runs under the port lock at the start of a command. A matching cookie clears the pending
// timeout, so the holder keeps the lock; any other caller who finds the timeout pending makes the
// device give the lock up. The check fails only when that unlock fails.
HRESULT CKavroQxDevice::CheckLock(BSTR LockCookie)
{
    // The holder has shown it is alive.
    if (Utf8(LockCookie) == m_strLockCookie) m_bTimeoutPending = 0;
    if (m_bTimeoutPending) {
        // The unlock goes out with the held cookie, because the caller's own has just proved not
        // to match.
        const HRESULT hr = _UnlockDevice(HeldCookie());
        if (FAILED(hr)) return ReportError(hr, "");
    }
    return S_OK;
}

// --- reads ------------------------------------------------------------------------------------

HRESULT CKavroQxDevice::GetStringData(BSTR LockCookie, BSTR strCommand, BSTR* pVal)
{
    if (!pVal || !strCommand) return ReportError(E_POINTER, "");
    DebugLogCommandScope logLines;  // one post for the command, after the port lock is released
    // Locals are destroyed in reverse order, so this must stay below logLines: the port lock goes
    // first and the log post follows.
    CPortLock port(static_cast<IKavroQxDevice*>(this));
    HRESULT hr = CheckLock(CComBSTR(LockCookie));
    if (FAILED(hr)) return ReportError(hr, "");
    const std::string command = Utf8(strCommand);

    switch (MatchGetString(command)) {
    // With no taker, read keeps its E_NOTIMPL and that is what the caller gets.
    case GetStringKeyword::Dedicated: {
        HRESULT read = E_NOTIMPL;
        First(m_Roles.reads, &AnsweredReads::TakeDedicatedRead, strCommand, pVal, &read);
        return ReportError(read, "");
    }
    case GetStringKeyword::StatusAll: {
        // Only a page whose first byte is 0x40 is turned into text. Otherwise the answer is
        // S_FALSE and the caller's string stays as it was.
        if (!m_Link.LatestPage(m_CheckPage) || m_CheckPage[0] != 0x40) return S_FALSE;
        DropMarkedSettings(m_CheckPage);  // the status path may never see this page
        ReplaceBstr(pVal, StatusUpdateText(m_Link.StatusTime(), m_CheckPage));
        return S_OK;
    }
    case GetStringKeyword::FeatureText: {
        // The caller's string is input here: the features get it as the starting text of the
        // reply. If none takes the command, the string is left alone and the call gives E_NOTIMPL.
        std::string reply = Utf8(*pVal);
        if (!First(m_Roles.reads, &AnsweredReads::TakeRead, command, reply, &hr)) return ReportError(E_NOTIMPL, "");
        ReplaceBstr(pVal, reply);
        return ReportError(hr, "");
    }
    case GetStringKeyword::None: break;
    }

    // The database tables are filled when the port first opens: a client whose first call reads
    // them opens it, or it reads empty entries. Answered locally whether or not that opens.
    if (!m_nOpen && m_nFirstOpen == 1) EnsureOpen();
    CComBSTR local;
    // A result of 0 means the command was answered here, even when local is null; in that case the
    // caller keeps the string it passed in. Otherwise Detach hands the new string to the caller,
    // who then owns it.
    if (QueryLocalDatabase(strCommand, &local) == 0) {
        if (local) {
            SysFreeString(*pVal);
            *pVal = local.Detach();
        }
        return S_OK;
    }

    // The cache is asked only once the port is open, so a port that cannot be opened fails the
    // call even for a reply that was read before.
    if (!EnsureOpen()) {
        WriteDebugLog("GetStringData", "KOL_ERROR_TRANSMITFAIL<End>", 0, m_nSlot);
        return ReportError(Internal(QXS_ERROR_TRANSMITFAIL), "");
    }
    if (GetCachedReply(command, pVal)) return S_OK;

    std::string text;
    // A command the payload cannot hold would go out as a bare header: it is not sent.
    hr = Exchange(command, {.readTag = "GetStringData",
                            .resend = 1,
                            .sendTag = "GetStringData",
                            .refusal = EncodeRefusal::PayloadOverflow,
                            .reply = &text});
    // Compares with 0 and not with FAILED, so a success code such as S_FALSE also leaves before
    // anything is stored or handed out.
    if (hr != 0) return hr;
    // The readers come before both the caller's copy and the cache, so a change they make to the
    // text shows up in this answer and in later cached ones.
    Each(m_Roles.reads, &AnsweredReads::OnReadReply, command, text);
    ReplaceBstr(pVal, text);
    StoreCachedReply(command, text);
    return S_OK;
}

// The bare read: it shares the lock check, the port opening and the exchange with GetStringData,
// but skips the keywords, the local tables, the cache and the readers' turn at the reply. It does
// not re-send after a missed deadline. On failure the caller's string is untouched.
HRESULT CKavroQxDevice::_GetStringData(BSTR LockCookie, BSTR strCommand, BSTR* pVal)
{
    if (!pVal || !strCommand) return ReportError(E_POINTER, "");
    DebugLogCommandScope logLines;  // one post for the command, after the port lock is released
    CPortLock port(static_cast<IKavroQxDevice*>(this));
    HRESULT hr = CheckLock(CComBSTR(LockCookie));
    if (FAILED(hr)) return ReportError(hr, "");
    if (!EnsureOpen()) {
        WriteDebugLog("_GetStringData", "KOL_ERROR_TRANSMITFAIL<End>", 0, m_nSlot);
        return ReportError(Internal(QXS_ERROR_TRANSMITFAIL), "");
    }
    std::string text;
    hr = Exchange(Utf8(strCommand),
                  {.readTag = "_GetStringData", .resend = 0, .refusal = EncodeRefusal::PayloadOverflow, .reply = &text});
    if (hr != 0) return hr;
    ReplaceBstr(pVal, text);
    return S_OK;
}

// Words matched here are answered without a lock check in this method; the rest go through
// GetStringData, which checks the cookie. The incoming *pVal matters: it is the seed that some
// paths hand on or leave in place, so callers must set it first.
HRESULT CKavroQxDevice::GetLongData(BSTR LockCookie, BSTR strCommand, LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    DebugLogCommandScope logLines;  // one post for the command, after the port lock is released
    const std::string command = Utf8(strCommand);
    char line[160];

    switch (MatchGetLong(command)) {
    case GetLongKeyword::ClientCheck: *pVal = ClientChecks().IsNewClientCheck(command); return S_OK;
    case GetLongKeyword::ControllerType: {
        // Saved because the closed-port branch sets the field to 0 for its short connection; it is
        // put back on both branches before returning.
        const int firstOpen = m_nFirstOpen;
        if (m_nOpen) {
            get_ControllerType(pVal);
        } else {
            // Both fields change before EnsureOpen, and m_nDynamicConnect stays 1 until ClosePort
            // has returned, so the whole temporary connection runs under it. The port ends closed,
            // as it was found.
            m_nDynamicConnect = 1;
            m_nFirstOpen = 0;
            WriteDebugLog("GetLongData", "DynamicConnect:ControllerType-Start", 0, m_nSlot);
            EnsureOpen();
            get_ControllerType(pVal);
            ClosePort();
            m_nDynamicConnect = 0;
            WriteDebugLog("GetLongData", "DynamicConnect:ControllerType-End  ", 0, m_nSlot);
        }
        m_nFirstOpen = firstOpen;
        return S_OK;
    }
    case GetLongKeyword::StatusFlag: {
        const size_t at = command.find("STS:");
        // The last two characters are the byte number and the two after "STS:" the selector. The
        // keyword match has to guarantee that shape, since substr throws when its start lies past
        // the end of the text.
        const int byte = ParseNumber(command.substr(command.size() - 2));
        const int selector = ParseNumber(command.substr(at + 4, 2));
        int value = 0;
        HRESULT hr = S_OK;
        static const char* const kImageCodes[] = {"29AF", "29AB", "29AD", "29AE"};
        // These four bytes come from images of their own: byte 18 picks index 1, "29AB", and then
        // image[18]. The image starts zeroed, so a read that writes nothing gives 0.
        if (byte >= 17 && byte <= 20) {
            BYTE image[64] = {};
            QueryStatusCode(kImageCodes[byte - 17], image);
            value = image[byte];
        } else {
            hr = GetStatusValue(byte, &value);
        }
        std::snprintf(line, sizeof line, "%s:%X", command.c_str(), unsigned(value));
        WriteDebugLog("GetLongData", line, 0, m_nSlot);
        int flag = 0;
        // When StatusFlag finds no flag, *pVal keeps the caller's seed. GetStatusData depends on
        // this: it passes 2 and takes a returned 2 as no value.
        if (StatusFlag(byte, selector, value, &flag)) *pVal = flag;
        return hr;
    }
    case GetLongKeyword::StatusField: {
        int value = 0;
        // Unlike the flag read above, a failure here overwrites the seed with 0, so callers must
        // look at the result code to tell it from a real 0.
        const HRESULT hr = GetStatusValue(ParseNumber(command.substr(command.size() - 2)), &value);
        *pVal = SUCCEEDED(hr) ? value : 0;
        return hr;
    }
    case GetLongKeyword::None: break;
    default:  // a feature's own word
        // The answer is S_OK even if no feature claims the word.
        First(m_Roles.reads, &AnsweredReads::AnswerLongRead, command, pVal);
        return S_OK;
    }

    WriteDebugLog("GetLongData", command.c_str(), 0, m_nSlot);
    // The seed travels as decimal text, because GetStringData may offer the incoming string to the
    // features as their starting reply.
    CComBSTR reply(std::to_string(*pVal).c_str());
    const HRESULT hr = GetStringData(LockCookie, strCommand, &reply);
    *pVal = -1;
    // Any result other than S_OK leaves -1, including success codes such as S_FALSE.
    if (hr == 0) *pVal = ParseNumber(Utf8(reply));
    // Runs after failed reads too, so the readers can meet the -1 and must allow for it.
    Each(m_Roles.reads, &AnsweredReads::OnLongReadValue, command, pVal);
    return hr;
}

// Maps the three-valued status onto GetLongData's number and back. Apart from a null pointer and
// the overlap word, any result but S_OK leaves StatusUnknown in *pVal.
HRESULT CKavroQxDevice::GetStatusData(BSTR LockCookie, BSTR strCommand, EnumStatus* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    // StatusUnknown becomes 2, StatusFalse 0 and anything else 1, so a flag read that finds
    // nothing can be told from a real 0 or 1.
    const LONG seed = *pVal == StatusUnknown ? 2 : (*pVal != StatusFalse ? 1 : 0);
    const std::string command = Utf8(strCommand);
    if (Contains(command, kOverlapKeyword)) {
        *pVal = m_lOverlapped ? StatusTrue : StatusFalse;
        return S_OK;
    }
    LONG value = seed;
    const HRESULT hr = GetLongData(LockCookie, strCommand, &value);
    *pVal = StatusUnknown;
    if (hr != 0) return hr;
    // A flag read counts each non-zero value except 2 as true. Other reads accept just 0 and 1, so
    // a reply of 5 stays StatusUnknown.
    if (Contains(command, "STS:")) {
        // The seed 2 coming back means the byte gave no value: the caller's StatusUnknown stays.
        if (value != 2) *pVal = value ? StatusTrue : StatusFalse;
    } else if (value == 0) {
        *pVal = StatusFalse;
    } else if (value == 1) {
        *pVal = StatusTrue;
    }
    return hr;
}

// --- writes -----------------------------------------------------------------------------------

HRESULT CKavroQxDevice::SendLongData(BSTR LockCookie, BSTR strCommand, LONG lArgument)
{
    const std::string command = Utf8(strCommand);
    switch (MatchSendLong(command)) {
    case SendLongKeyword::ClientCheck: ClientChecks().AddClientCheck(command); return S_OK;
    case SendLongKeyword::AddEventWndHandle:
        // The window list is made by the first registration; a removal before that has nothing to
        // do and still succeeds.
        if (!m_pDeviceHWndEvents) m_pDeviceHWndEvents = std::make_unique<CDeviceHWndEvents>();
        m_pDeviceHWndEvents->AddEventWndHandle(reinterpret_cast<HWND>(static_cast<intptr_t>(lArgument)));
        return S_OK;
    case SendLongKeyword::RemoveEventWndHandle:
        if (m_pDeviceHWndEvents)
            m_pDeviceHWndEvents->RemoveEventWndHandle(reinterpret_cast<HWND>(static_cast<intptr_t>(lArgument)));
        return S_OK;
    case SendLongKeyword::None: break;
    default: {  // a feature's own setting
        HRESULT hr = S_OK;
        // A setting no feature takes still ends with S_OK, the value hr starts with.
        First(m_Roles.reads, &AnsweredReads::TakeLongSetting, command, lArgument, &hr);
        return hr;
    }
    }
    // The remaining commands share the string path, with its lock check, feature stages and
    // exchange; -5 goes out as the text "-5".
    const HRESULT hr = SendStringData(LockCookie, strCommand, CComBSTR(std::to_string(lArgument).c_str()));
    // The stored fact follows the controller only after a send that gave S_OK, and it is reduced
    // to 0 or 1.
    if (hr == 0 && BeginsWith(command, send_keyword::kPiezoMounted)) m_Controller.piezoMounted = lArgument != 0 ? 1 : 0;
    return ReportError(hr, "");
}

// Sends nothing to the controller: it raises the status event with the command text and needs
// neither lock nor port.
HRESULT CKavroQxDevice::SendStatusData(BSTR, BSTR strCommand, EnumStatus statusArgument)
{
    if (statusArgument == StatusUnknown) return ReportError(E_INVALIDARG, "");
    Fire_OnStatusChanged(strCommand);
    return S_OK;
}

HRESULT CKavroQxDevice::SendStringData(BSTR LockCookie, BSTR strCommand, BSTR strArgument)
{
    namespace kw = send_keyword;
    if (!strCommand && !strArgument) return ReportError(E_POINTER, "");
    DebugLogCommandScope logLines;  // one post for the command, after the port lock is released
    CPortLock port(static_cast<IKavroQxDevice*>(this));
    // The features may rewrite command and argument on the way. These copies keep what the client
    // gave, which the cache drop and AfterSucceeded need at the end.
    const std::string original = Utf8(strCommand);
    const std::string originalArgument = Utf8(strArgument);
    std::string command = original;
    std::string argument = originalArgument;
    char line[512];

    HRESULT hr = CheckLock(CComBSTR(LockCookie));
    if (FAILED(hr)) {
        std::snprintf(line, sizeof line, "CheckLock Error<%8x>:%s", unsigned(hr), command.c_str());
        WriteDebugLog("SendByteData", line, 0, m_nSlot);
        return ReportError(hr, "");
    }

    // The stages run in this order, and a feature that lets the command pass may have changed it
    // for the next one. The first taker ends the call with its own result, so the exchange, the
    // cache drop and AfterSucceeded below are skipped.
    if (First(Features(), &DeviceFeature::TakeCommand, CommandStage::Received, command, argument, &hr)) return hr;
    if (First(Features(), &DeviceFeature::TakeCommand, CommandStage::Parsed, command, argument, &hr)) return hr;
    if (First(Features(), &DeviceFeature::TakeCommand, CommandStage::BeforeOpen, command, argument, &hr)) return hr;

    if (!EnsureOpen()) {
        WriteDebugLog("SendByteData", "KOL_ERROR_TRANSMITFAIL<End>", 0, m_nSlot);
        return ReportError(Internal(QXS_ERROR_TRANSMITFAIL), "");
    }
    // The last stage that sees the argument apart; after the join, a feature has to look for it
    // inside the command.
    if (First(Features(), &DeviceFeature::TakeCommand, CommandStage::PortOpen, command, argument, &hr)) return hr;
    AppendArgument(command, argument);

    if (First(Features(), &DeviceFeature::TakeCommand, CommandStage::Joined, command, argument, &hr)) return hr;

    // The send path's steps around the exchange; the recipe controls and overlapped sends end
    // it before the read.
    class SendSteps final : public ExchangeSteps {
    public:
        // Holds references to the caller's locals, so it must not outlive this call. Through
        // command_ the watchers see the joined text, while original_ serves the cache.
        SendSteps(CKavroQxDevice& dev, const std::string& command, const std::string& original)
            : dev_(dev), command_(command), original_(original)
        {
        }
        void Refused() override { NotSent(); }
        void BeforeSend() override
        {
            for (ExchangeWatcher* watcher : dev_.m_Roles.exchange) dev_.RaiseReplyDeadline(watcher->BeforeSend(command_));
        }
        void NotSent() override { dev_.Each(dev_.m_Roles.exchange, &ExchangeWatcher::NotSent, command_); }
        // A true answer ends the exchange before the command is counted, and ended records it for
        // the code after Exchange.
        bool AfterSend(HRESULT* hr) override { return ended = dev_.First(dev_.m_Roles.exchange, &ExchangeWatcher::AfterSend, command_, hr); }
        bool AfterCount(HRESULT* hr) override
        {
            // The watchers hear of the count even on an overlapped send. That send then stops
            // without reading its reply, and it drops the cached entry here because the early
            // return below would skip the usual drop.
            dev_.Each(dev_.m_Roles.exchange, &ExchangeWatcher::AfterCount, command_);
            if (dev_.m_lOverlapped != 1) return false;
            dev_.InvalidateCache(original_);
            *hr = S_OK;
            return ended = true;
        }
        // Needed beside the result code: an exchange that stopped early can also give S_OK, and
        // AfterSucceeded must not run when no reply was read.
        bool ended = false;  // before the read

    private:
        CKavroQxDevice& dev_;
        const std::string& command_;
        const std::string& original_;
    } steps(*this, command, original);
    hr = Exchange(command, {.readTag = "SendStringData",
                            .resend = 1,
                            .sendTag = "SendByteData",
                            .refusal = EncodeRefusal::PayloadOverflow,
                            .steps = &steps});
    if (hr != 0 || steps.ended) return hr;
    // Reached only after the reply was read with success, so a failed send leaves the cached reply
    // in place.
    InvalidateCache(original);
    Each(Features(), &DeviceFeature::AfterSucceeded, original, originalArgument);
    return S_OK;
}

}  // namespace qxs
