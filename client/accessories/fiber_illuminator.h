// CFiberIlluminator: the fibre illuminator, known to the controller as its shutter (B9, opened
// and closed by the shutter template) and its neutral-density filter (BA) with six
// transmission steps, which the controller reports one-hot (1, 2, 4, ... 32 for steps 1 to 6).
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>

#include "client/accessory_framework/accessory_text.h"
#include "client/accessory_framework/shutter_accessory_impl.h"
#include "platform/base/bstr.h"
#include "platform/text/c_numbers.h"

namespace kavroqx {

// The step of a one-hot transmission byte; 0 when it is not one of the six.
inline LONG TransmissionStep(LONG oneHot)
{
    // Compares with one shifted bit per step: 4 is 1 << 2 and gives step 3, while 0, 3 or 64 match
    // nothing. Real steps start at 1, so callers can test the 0 result as "no step".
    for (LONG step = 1; step <= 6; ++step) {
        if (oneHot == (1 << (step - 1))) return step;
    }
    return 0;
}

}  // namespace kavroqx

// Adds a mounted flag and a transmission step to the shutter state of the base template. A
// transmission command stores its step and fires the event at once, and notes its time; a later
// status text is taken over only if it is not stale against that time, which is then cleared.
// Shutter texts are checked against the base's own command tick, so a filter command does not hold
// back news about the shutter. The limits are read when a device is bound.
class CFiberIlluminator
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<CFiberIlluminator, &CLSID_FiberIlluminator>,
      public ISupportErrorInfo,
      public IShutterAccessoryImpl<IFiberIlluminator, &IID_IFiberIlluminator, &LIBID_QXSCOPELib,
                                   AccessoryFiberIlluminator> {
public:
    DECLARE_REGISTRY_RESOURCEID(402)

    ACCESSORY_COM_MAP(CFiberIlluminator, IID_IShutterAccessory, IFiberIlluminator)

    CFiberIlluminator()
        : m_IsMounted(OwnerDispatch()),
          m_Transmission(OwnerDispatch(), kavroqx::AccessoryDescriptor("Transmission", 221, 0x18000),
                         TransmissionItems())
    {
    }

    // Error details are promised for the illuminator's own interface; other ids get S_FALSE.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return riid == IID_IFiberIlluminator ? S_OK : S_FALSE;
    }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        std::string reply;
        // For both parts -1 means unknown, 0 not mounted and 1 mounted. Each stays at -1 unless
        // its query gives a clear answer.
        LONG shutter = -1;
        HRESULT hr = Query("29B9", "2,1,1,2", &reply);
        if (SUCCEEDED(hr)) {
            const std::vector<LONG> fields = kavroqx::ReadReplyFields(reply, 4);
            // Three commas show that a fourth field was really sent; the value in fields[3] alone
            // cannot tell.
            if (Commas(reply) >= 3 && fields[3] == 1) shutter = 1;
            // The reply counts the shutter state from 1, as Value does, while IsOpened counts from
            // 0: a reply of 2 stores 1 in IsOpened and 2 in Value. Another number leaves both as
            // they were, and no event is fired.
            if (fields[0] == 1 || fields[0] == 2) {
                m_IsOpened.StoreReportedValue(LONG(fields[0] - 1));
                m_Value.StoreReportedValue(fields[0]);
            }
        } else if (kavroqx::IsNotMountedError(hr)) {
            // The "not mounted" error is an answer about the hardware, so it sets the state to 0
            // instead of leaving it unknown.
            shutter = 0;
        }
        LONG filter = -1;
        hr = Query("29BA", "6,1,1,1", &reply);
        if (SUCCEEDED(hr)) {
            const std::vector<LONG> fields = kavroqx::ReadReplyFields(reply, 4);
            // A reply without a fourth field of 1 counts as a bad response and leaves the filter
            // unknown, yet a step from 1 to 6 in its first field is still stored below.
            if (Commas(reply) >= 3 && fields[3] == 1) filter = 1;
            else hr = kavroqx::kErrorBadResponse;
            if (fields[0] >= 1 && fields[0] <= 6) m_Transmission.StoreReportedValue(fields[0]);
        } else if (kavroqx::IsNotMountedError(hr)) {
            filter = 0;
            hr = S_OK;
        }
        // The illuminator is mounted when both parts are. One missing part outweighs an unknown
        // one: shutter -1 with filter 0 gives 0, while shutter 1 with filter -1 gives -1.
        const LONG mounted = shutter == 1 && filter == 1 ? 1 : shutter == 0 || filter == 0 ? 0 : -1;
        m_IsMounted.StoreReportedValue(mounted);
        *pVal = EnumStatus(mounted);
        // The caller's value has been written by now, so it is filled even when hr reports a
        // failure.
        return ReportError(hr, "");
    }

    KOL_PARAM_PROPERTY(Transmission, m_Transmission)
    HRESULT get__Transmission(EnumTransmission* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
        LONG oneHot = 0;
        HRESULT hr = QueryLong("STL:29", &oneHot);
        if (SUCCEEDED(hr)) {
            // This reply is one-hot, so it must be turned into a step first: 8 becomes step 4. On
            // a failed query or an unknown byte *pVal stays untouched.
            const LONG step = kavroqx::TransmissionStep(oneHot);
            if (step) *pVal = EnumTransmission(step);
            else hr = kavroqx::kErrorBadResponse;
        }
        return ReportError(hr, "");
    }
    HRESULT put__Transmission(EnumTransmission newVal) override
    {
        char text[32];
        // The command carries the step itself and not the one-hot byte: step 3 is sent as
        // "21BA,3,0,0". The longest int needs 11 characters, so the text stays within the buffer.
        std::snprintf(text, sizeof text, "21BA,%d,0,0", int(newVal));
        return SendTransmission(text, LONG(newVal));
    }
    HRESULT IncreaseTransmission() override { return Step(1); }
    HRESULT DecreaseTransmission() override { return Step(-1); }

    HRESULT _OnStatusChanged(BSTR bstr) override
    {
        const std::string text = bstr ? kp::bstr::ToUtf8(bstr) : "";
        const auto has = [&](const char* words) { return text.find(words) != std::string::npos; };
        // The last character is the value in the mounted and opened texts; the transmission branch
        // reads two characters of its own.
        const LONG last = text.empty() ? 0 : kavroqx::ReadReplyFields(kavroqx::Right(text, 1), 1)[0];
        if (has("DEVICE VALUE: FIBERILLUMINATOR ISMOUNTED")) {
            if (last != m_IsMounted.StoredValue().lVal) {
                m_IsMounted.StoreReportedValue(last);
                m_IsMounted.FireParameterValueChanged();
            }
        } else if (has("DEVICE VALUE: FIBERILLUMINATOR ISOPENED")) {
            // Compares the tick inside the text with that of the last shutter command, so that a
            // text older than the command does not undo the state it has set.
            const bool stale = kavroqx::IsStaleStatusText(LastCommandTick(), TickAt(text, 12));
            if (last != m_IsOpened.StoredValue().lVal) {
                // Leaves before either member changes, so IsOpened and Value stay in step with
                // each other.
                if (stale) return S_OK;
                SetLastCommandTick(0);
                m_IsOpened.StoreReportedValue(last);
                m_IsOpened.FireParameterValueChanged();
            }
            // Tested on its own, since Value can lag behind when IsOpened already matches. Value
            // is one higher: closed is 0 and 1, opened is 1 and 2.
            if (m_Value.StoredValue().lVal != last + 1 && !stale) {
                SetLastCommandTick(0);
                m_Value.StoreReportedValue(LONG(last + 1));
                m_Value.FireParameterValueChanged();
            }
        } else if (has("DEVICE VALUE: FIBERILLUMINATOR TRANSMISSION")) {
            // Two characters, because steps 5 and 6 are reported as 16 and 32. For the same reason
            // the tick below is looked for in 13 characters and not in 12.
            const LONG oneHot = kavroqx::ReadReplyFields(kavroqx::Right(text, 2), 1)[0];
            const LONG step = kavroqx::TransmissionStep(oneHot);
            // Step 0, an unknown byte, is dropped and the stored step kept.
            if (step && step != m_Transmission.StoredValue().lVal &&
                !kavroqx::IsStaleStatusText(m_dwTransmissionTick.load(), TickAt(text, 13))) {
                m_dwTransmissionTick.store(0);
                m_Transmission.StoreReportedValue(step);
                m_Transmission.FireParameterValueChanged();
            }
        }
        return S_OK;
    }

    HRESULT put__Device(IDevice* newVal) override
    {
        if (BoundDevice().p == newVal) return S_OK;
        // The base must bind first, because Query below takes its device from BoundDevice.
        HRESULT hr = IScopeAccessoryImpl::put__Device(newVal);
        if (FAILED(hr)) return ReportError(hr, "");
        // What was known about the former device no longer holds, so the state is unknown until
        // get__IsMounted asks.
        m_IsMounted.StoreReportedValue(LONG(StatusUnknown));
        std::string reply;
        // The result is not checked, so binding succeeds even if the range query fails.
        Query("28B9", "1,6,1,1", &reply);
        ReadRange(reply);
        return ReportError(hr, "");
    }

    DWORD TransmissionTick() const { return m_dwTransmissionTick.load(); }
    LONG StoredTransmission() { return m_Transmission.StoredValue().lVal; }

private:
    HRESULT Step(int direction)
    {
        if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
        const LONG current = m_Transmission.StoredValue().lVal;
        // At the end of the range, step 6 going up or step 1 going down, the call succeeds without
        // sending a command.
        if (current == (direction > 0 ? 6 : 1)) return S_OK;
        // The device gets a relative move while the expected step is worked out here: from 3
        // upwards "22BA,1,0,0" is sent and 4 is stored.
        return SendTransmission(direction > 0 ? "22BA,1,0,0" : "22BA,-1,0,0", current + direction);
    }

    HRESULT SendTransmission(const char* command, LONG step)
    {
        DWORD tick = 0;
        HRESULT hr = SendCommand(command, &tick);
        // A failed command leaves step, tick and listeners alone. After a successful one the tick
        // is set before the event fires, so it is already in force when listeners run.
        if (SUCCEEDED(hr)) {
            m_dwTransmissionTick.store(kavroqx::AccessoryTicks());
            m_Transmission.StoreReportedValue(step);
            m_Transmission.FireParameterValueChanged();
        }
        return ReportError(hr, "");
    }

    HRESULT Query(const char* query, const char* prefill, std::string* reply)
    {
        // get__IsMounted uses one string for two queries; clearing it keeps the first reply from
        // being read as the second when there is no device.
        reply->clear();
        // The local reference keeps the device alive through the call, even if another one is
        // bound meanwhile.
        CComPtr<IDevice> device = BoundDevice();
        if (!device) return kavroqx::kErrorNoDevice;
        CComBSTR cookie;
        if (!LockCookie().empty()) cookie.Attach(kp::bstr::FromUtf8(LockCookie()));
        CComBSTR text;
        text.Attach(kp::bstr::FromUtf8(query));
        // The prefill goes in and the answer comes out through the same BSTR, which the callee may
        // replace. It is therefore held as a raw pointer and freed here after the call.
        BSTR answer = kp::bstr::FromUtf8(prefill);
        const HRESULT hr = device->GetStringData(cookie, text, &answer);
        // Filled on failure too, so callers must look at the result before they trust the text.
        if (answer) *reply = kp::bstr::ToUtf8(answer);
        SysFreeString(answer);
        return hr;
    }

    // "lower,upper,-,resolution" into the limits and Value's bounds; a missing comma stops.
    void ReadRange(const std::string& reply)
    {
        // From "1,6,1,1" this takes lower 1, upper 6 and, from the fourth field, resolution 1.
        const LONG lower = kavroqx::ReadReplyFields(reply, 1)[0];
        m_LowerLimit.StoreReportedValue(lower);
        m_Value.SetLower(lower);
        const size_t first = reply.find(',');
        if (first == std::string::npos) return;
        const LONG upper = kavroqx::ReadReplyFields(reply.substr(first + 1), 1)[0];
        m_UpperLimit.StoreReportedValue(upper);
        m_Value.SetUpper(upper);
        const size_t second = reply.find(',', first + 1);
        // The limits stored so far stay valid when the reply ends early; the resolution then keeps
        // its former value.
        if (second == std::string::npos) return;
        const size_t third = reply.find(',', second + 1);
        if (third == std::string::npos) return;
        m_Resolution.StoreReportedValue(kavroqx::ReadReplyFields(reply.substr(third + 1), 1)[0]);
    }

    static size_t Commas(const std::string& text)
    {
        size_t n = 0;
        for (char c : text) n += c == ',';
        return n;
    }

    // The number at the start of the last `n` characters (the tick of a status text).
    static int32_t TickAt(const std::string& text, size_t n)
    {
        return int32_t(DWORD(kp::text::ReadCLong(kavroqx::Right(text, n), 10)));
    }

    static const ParamEnumItem* TransmissionItems()
    {
        static const ParamEnumItem items[] = {{-1, "Transmission Unknown"}, {1, "1"}, {2, "2"}, {3, "3"},
                                              {4, "4"}, {5, "5"}, {6, "6"}, {-1, nullptr}};
        return items;
    }

    kavroqx::CIsMountedMember m_IsMounted;
    CKolParMemTypedEnum<EnumTransmission> m_Transmission;
    // Time of the last transmission command, 0 when none is waiting for its status text. Atomic,
    // because commands and status texts may come on different threads.
    std::atomic<DWORD> m_dwTransmissionTick{0};
};
