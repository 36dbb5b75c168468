// CPortShutter: the dia, epi and aux shutters, one design over the controller's two shutter
// ports B1 and B2. Each object finds the port that holds its kind of shutter ("19B1"/"19B2",
// first field = kind), opens and closes it with "21<port>,<code>,0,0", waits until it has
// moved (on status byte 28 for the fibre illuminator's shutter, maker 1; else by polling
// "29<port>,<code>,0,0") and follows the port's status texts. The concrete class T supplies
// its kind code, the texts of its IsOpened states, its debug words and the follow-up after
// open or close (FollowUp), which only the epi shutter's interlock uses.
//
// Value holds the controller's state code (1 closed, 2 open) and keeps those bounds; only the
// limit members take 0 and 1 from the port's range reply.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "client/accessory_framework/accessory_text.h"
#include "client/accessory_framework/shutter_accessory_impl.h"
#include "client/root/wait_times.h"
#include "platform/base/bstr.h"
#include "platform/base/debug.h"

namespace kavroqx {

// The open/close command code of a requested IsOpened state.
inline int ShutterCommandCode(LONG state) { return state == 0 ? 1 : state == 1 ? 2 : 0; }

}  // namespace kavroqx

template <class T, class I, const IID* piid, const CLSID* pclsid, EnumAccessory kType>
class CPortShutter : public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<T, pclsid>,
                     public ISupportErrorInfo,
                     public IShutterAccessoryImpl<I, piid, &LIBID_QXSCOPELib, kType> {
public:
    using Template = IShutterAccessoryImpl<I, piid, &LIBID_QXSCOPELib, kType>;

    ACCESSORY_COM_MAP(CPortShutter, IID_IShutterAccessory, I)

    CPortShutter() : Template(T::OpenedItems()), m_IsMounted(this->OwnerDispatch())
    {
        this->m_Value.SetRangeFields(1, 2, 1);
        this->m_Value.StoreReportedValue(LONG(1));
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }

    // IsMounted: the parameter object, the mount check and the hidden setter.
    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        HRESULT hr = CheckMount();
        *pVal = EnumStatus(m_IsMounted.StoredValue().lVal);
        return Settle(hr);
    }

    HRESULT put__Value(LONG newVal) override
    {
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        HRESULT hr = newVal == 2 ? static_cast<I*>(this)->Open()
                     : newVal == 1 ? static_cast<I*>(this)->Close()
                                   : E_INVALIDARG;
        return this->ReportError(hr, "");
    }

    HRESULT put__IsOpened(EnumStatus state) override
    {
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        const int code = kavroqx::ShutterCommandCode(state);
        HRESULT hr = Settle(CheckMount());
        if (FAILED(hr)) return hr;
        if (m_IsMounted.StoredValue().lVal != 1) return this->ReportError(S_OK, "");

        const std::string port = PortCode();
        OutputDebugStringA(T::StartWords());
        char text[32];
        std::snprintf(text, sizeof text, "21%s,%d,0,0", port.c_str(), code);
        DWORD tick = 0;
        const HRESULT sent = this->SendCommand(text, &tick);
        if (FAILED(sent)) return this->ReportError(sent, "");

        this->SetLastCommandTick(tick);
        EnumShutterPort found = ShutterPortNone;
        LONG maker = 0;
        if (FAILED(QueryPort(&found, &maker))) maker = -1;
        LONG recipe = -1;
        const bool recipeKnown = SUCCEEDED(this->QueryLong("RECIPE:", &recipe));
        bool timedOut = false;
        if (maker == 1) {
            if (recipeKnown && recipe == 0) WaitForFibreShutter(state);
        } else if (recipeKnown && recipe <= 0) {
            timedOut = !PollState(port, code, state == StatusTrue ? 150 : 20);
        }
        if (!timedOut) {
            OutputDebugStringA(T::EndWords());
            this->SetLastCommandTick(tick);
            this->m_IsOpened.StoreReportedValue(LONG(state));
            this->m_IsOpened.FireParameterValueChanged();
        }
        return this->ReportError(static_cast<T*>(this)->FollowUp(code, sent), "");
    }

    HRESULT GetPort(EnumShutterPort* pPort, LONG* pMaker) override
    {
        if (!pPort || !pMaker) return this->ReportError(E_POINTER, "");
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        return this->ReportError(QueryPort(pPort, pMaker), "");
    }

    HRESULT SetPort(EnumShutterPort port, LONG maker) override
    {
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        int unit = 0;
        int kind = 0;
        switch (port) {
        case Shutter1Mounted: unit = 1, kind = T::kKind; break;
        case Shutter2Mounted: unit = 2, kind = T::kKind; break;
        case Shutter1Unmounted: unit = 1; break;
        case Shutter2Unmounted: unit = 2; break;
        default: return S_OK;
        }
        char text[32];
        std::snprintf(text, sizeof text, "11B%d,%d,%d", unit, kind, int(maker));
        DWORD tick = 0;
        return this->ReportError(this->SendCommand(text, &tick), "");
    }

    HRESULT _OnStatusChanged(BSTR bstr) override
    {
        const std::string text = bstr ? kp::bstr::ToUtf8(bstr) : "";
        const bool lastIsOne = !text.empty() && text.back() == '1';
        bool renewed = false;
        for (int unit = 1; unit <= 2; ++unit) {
            const std::string modified = "DEVICE VALUE: SHUTTER" + std::to_string(unit) + " SETTING IS MODIFIED";
            if (text.find(modified) == std::string::npos || !lastIsOne) continue;
            std::string ignored;
            Query("19B" + std::to_string(unit), "0", &ignored);
            renewed = true;
        }
        if (renewed) m_IsMounted.FireParameterInfoChanged();

        const HRESULT hr = CheckMount();
        const std::string port = PortCode();
        if (port.empty()) return Settle(hr);
        const std::string prefix = std::string("DEVICE VALUE: SHUTTER") + port.back();
        const LONG last = LastNumber(text);
        if (text.find(prefix + " ISMOUNTED") != std::string::npos) {
            if (last != m_IsMounted.StoredValue().lVal) {
                m_IsMounted.StoreReportedValue(last);
                m_IsMounted.FireParameterValueChanged();
            }
        } else if (text.find(prefix + " ISOPEN") != std::string::npos) {
            if (last != this->m_IsOpened.StoredValue().lVal) {
                if (kavroqx::IsStaleStatusText(this->LastCommandTick(), kavroqx::StatusTextTick(text))) return S_OK;
                this->SetLastCommandTick(0);
                this->m_IsOpened.StoreReportedValue(last);
                this->m_IsOpened.FireParameterValueChanged();
                this->m_Value.StoreReportedValue(LONG(last == 1 ? 2 : 1));
                this->m_Value.FireParameterValueChanged();
            }
        }
        return Settle(hr);
    }

    HRESULT put__Device(IDevice* newVal) override
    {
        if (this->BoundDevice().p == newVal) return S_OK;
        const HRESULT hr = Template::put__Device(newVal);
        if (FAILED(hr)) return this->ReportError(hr, "");
        m_IsMounted.StoreReportedValue(LONG(StatusUnknown));
        CheckMount();
        const std::string port = PortCode();
        if (port.empty()) return hr;
        std::string reply;
        if (SUCCEEDED(Query("28" + port, "1,2,1,1", &reply))) ReadRange(reply);
        if (SUCCEEDED(Query("29" + port, "2,0,0,1", &reply)) && reply.find(',') != std::string::npos) {
            const LONG state = kavroqx::ReadReplyFields(reply, 1)[0];
            this->m_Value.StoreReportedValue(state);
            if (state == 1) this->m_IsOpened.StoreReportedValue(LONG(0));
            if (state == 2) this->m_IsOpened.StoreReportedValue(LONG(1));
        }
        return hr;
    }

    // The follow-up of an open or close: the command's own result by default.
    HRESULT FollowUp(int, HRESULT sent) { return sent; }

    // The port the last mount check found: "", "B1" or "B2".
    std::string PortCode()
    {
        std::lock_guard guard(m_portLock);
        return m_strPort;
    }

protected:
    kavroqx::CIsMountedMember m_IsMounted;

    // A string query with the link's cookie. `prefill` null sends no preset reply; `*reply`
    // gets what came back ("" for none).
    HRESULT Query(const std::string& query, const char* prefill, std::string* reply)
    {
        reply->clear();
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return kavroqx::kErrorNoDevice;
        const std::string cookie = this->LockCookie();
        CComBSTR bstrCookie;
        if (!cookie.empty()) bstrCookie.Attach(kp::bstr::FromUtf8(cookie));
        CComBSTR text;
        text.Attach(kp::bstr::FromUtf8(query));
        BSTR answer = prefill ? kp::bstr::FromUtf8(prefill) : nullptr;
        const HRESULT hr = device->GetStringData(bstrCookie, text, &answer);
        if (answer) *reply = kp::bstr::ToUtf8(answer);
        SysFreeString(answer);
        return hr;
    }

private:
    // Mount check: the first port whose first field is this kind. IsMounted is stored without
    // an event; the result is that of the last query made.
    HRESULT CheckMount()
    {
        LONG mounted = 0;
        std::string found;
        HRESULT hr = S_OK;
        for (const char* port : {"B1", "B2"}) {
            if (mounted == 1) break;
            std::string reply;
            hr = Query(std::string("19") + port, T::MountPrefill(), &reply);
            if (FAILED(hr) || reply.find(',') == std::string::npos) continue;
            if (kavroqx::ReadReplyFields(reply, 1)[0] == T::kKind) {
                mounted = 1;
                found = port;
            } else {
                mounted = 0;
            }
        }
        m_IsMounted.StoreReportedValue(mounted);
        {
            std::lock_guard guard(m_portLock);
            m_strPort = found;
        }
        return hr;
    }

    // A failure that only means "no shutter there" is no error.
    HRESULT Settle(HRESULT hr)
    {
        if (FAILED(hr) && kavroqx::IsNotMountedError(hr)) return S_OK;
        return this->ReportError(hr, "");
    }

    HRESULT QueryPort(EnumShutterPort* pPort, LONG* pMaker)
    {
        LONG kind[2] = {0, 0};
        LONG maker[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            std::string reply;
            HRESULT hr = Query("19B" + std::to_string(i + 1), "1,1", &reply);
            if (FAILED(hr)) return hr;
            const size_t comma = reply.find(',');
            if (comma == std::string::npos) return kavroqx::kErrorBadResponse;
            kind[i] = kavroqx::ReadReplyFields(reply, 1)[0];
            maker[i] = kavroqx::ReadReplyFields(std::string_view(reply).substr(comma + 1), 1)[0];
        }
        if (kind[0] == T::kKind) *pPort = Shutter1Mounted, *pMaker = maker[0];
        else if (kind[1] == T::kKind) *pPort = Shutter2Mounted, *pMaker = maker[1];
        else if (kind[0] == 0 && kind[1] != 0) *pPort = Shutter1Unmounted, *pMaker = maker[1];
        else if (kind[0] != 0 && kind[1] == 0) *pPort = Shutter2Unmounted, *pMaker = maker[0];
        else *pPort = ShutterPortNone, *pMaker = 0;
        return S_OK;
    }

    // The fibre illuminator's shutter: status byte 28 bit 5 until it shows `state`, a read
    // fails or its wait time has passed. The outcome does not matter to the caller.
    void WaitForFibreShutter(EnumStatus state)
    {
        const DWORD limit = state == StatusTrue ? GetLumetraOpenWaitTime() : GetLumetraCloseWaitTime();
        const DWORD start = kavroqx::AccessoryTicks();
        LONG status = 0;
        if (FAILED(this->QueryLong("STL:28", &status))) return;
        while (((status >> 5) & 1) != LONG(state) && kavroqx::AccessoryTicks() - start < limit) {
            kavroqx::AccessorySleep(1);
            if (FAILED(this->QueryLong("STL:28", &status))) return;
        }
    }

    // Polls the port's state until it shows `code`; false when `limit` ms passed first. A
    // failed poll ends the wait as if it had been reached.
    bool PollState(const std::string& port, int code, DWORD limit)
    {
        char text[32];
        std::snprintf(text, sizeof text, "29%s,%d,0,0", port.c_str(), code);
        const DWORD start = kavroqx::AccessoryTicks();
        LONG seen = -1;
        for (;;) {
            std::string reply;
            if (FAILED(Query(text, nullptr, &reply))) return true;
            if (reply.find(',') != std::string::npos) seen = kavroqx::ReadReplyFields(reply, 1)[0];
            if (seen == code) return true;
            if (kavroqx::AccessoryTicks() - start >= limit) return false;
            kavroqx::AccessorySleep(1);
        }
    }

    // The port's range reply "lower,upper,-,resolution"; a missing comma ends the reading.
    void ReadRange(const std::string& reply)
    {
        const size_t first = reply.find(',');
        if (kavroqx::ReadReplyFields(reply, 1)[0] == 1) this->m_LowerLimit.StoreReportedValue(LONG(0));
        if (first == std::string::npos) return;
        const std::string_view rest = std::string_view(reply).substr(first + 1);
        if (kavroqx::ReadReplyFields(rest, 1)[0] == 2) this->m_UpperLimit.StoreReportedValue(LONG(1));
        const size_t second = rest.find(',');
        if (second == std::string::npos) return;
        const size_t third = rest.find(',', second + 1);
        if (third == std::string::npos) return;
        this->m_Resolution.StoreReportedValue(kavroqx::ReadReplyFields(rest.substr(third + 1), 1)[0]);
    }

    static LONG LastNumber(const std::string& text)
    {
        return text.empty() ? 0 : kavroqx::ReadReplyFields(kavroqx::Right(text, 1), 1)[0];
    }

    std::mutex m_portLock;
    std::string m_strPort;
};
