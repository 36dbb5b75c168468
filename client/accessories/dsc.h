// CDSC: a camera-control unit, DSC1 (unit B3) or DSC2 (unit B4) as the root selects with
// put__Port after binding. It reads presence ("29"), range ("28") and the maker and camera
// port ("19") of its unit and sets maker and camera port together ("11<unit>,<maker>,<port>").
// Without a unit (Port neither 1 nor 2) every command fails with no device, unsent.
#pragma once

#include <cstdio>
#include <string>

#include "client/accessory_framework/accessory_text.h"
#include "client/accessory_framework/scope_accessory_impl.h"
#include "platform/base/bstr.h"

// Builds text commands for the unit that m_Port selects and mirrors the answers in parameter
// members. Getters for presence, limits, maker and camera port query the unit through Query, which
// adds the unit name and hands over to RawQuery; setters for maker and camera port read the other
// setting first, then send both with SendSettings. Status texts arrive at _OnStatusChanged for
// either unit, whichever is selected. Since the port picks the unit, it must be set before the
// other properties give useful answers.
class CDSC : public CComObjectRootEx<CComMultiThreadModel>,
             public CComCoClass<CDSC, &CLSID_DSC>,
             public ISupportErrorInfo,
             public IScopeAccessoryImpl<IDSC, &IID_IDSC, &LIBID_QXSCOPELib, AccessoryDSC> {
public:
    DECLARE_REGISTRY_RESOURCEID(418)

    ACCESSORY_COM_MAP(CDSC, IID_IScopeAccessory, IDSC)

    CDSC()
        : m_IsMounted(OwnerDispatch()),
          m_Port(OwnerDispatch(), kavroqx::AccessoryDescriptor("Port", 203, 0x18000), PortItems()),
          m_Maker(OwnerDispatch(), kavroqx::AccessoryDescriptor("Maker", 205, 0x18000), MakerItems()),
          m_CameraPort(OwnerDispatch(), kavroqx::AccessoryDescriptor("CameraPort", 207, 0x18000), CameraPortItems())
    {
        // The limits start at 0 and are filled by ReadLimit when a client asks for them.
        for (auto* limit : {&m_LowerLimit, &m_UpperLimit, &m_Resolution}) {
            limit->SetRangeFields(0, 0, 0);
            limit->StoreReportedValue(LONG(0));
        }
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IDSC ? S_OK : S_FALSE; }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        LONG mounted = 0;
        std::string reply;
        HRESULT hr = Query("29", "1,1,1,1", &reply);
        if (SUCCEEDED(hr)) {
            // Presence is the field after the last comma, and at least three commas are required:
            // "1,1,1,1" has three and ends in 1, so the unit is mounted.
            const size_t last = reply.rfind(',');
            if (CountCommas(reply) >= 3 && kavroqx::ReadReplyFields(reply.substr(last + 1), 1)[0] == 1) mounted = 1;
            else hr = kavroqx::kErrorBadResponse;
        } else if (kavroqx::IsNotMountedError(hr)) {
            // A unit reported as not mounted is a valid answer of 0, not a failure of the call.
            hr = S_OK;
        }
        // Reached on success and failure alike, so after any error the stored presence is 0 rather
        // than the earlier value.
        m_IsMounted.StoreReportedValue(mounted);
        *pVal = EnumStatus(mounted);
        return ReportError(hr, "");
    }

    // The limits read from the unit each time; the member keeps the old value on a failure.
    HRESULT get__LowerLimit(LONG* pVal) override { return ReadLimit(pVal, m_LowerLimit, 1); }
    HRESULT get__UpperLimit(LONG* pVal) override { return ReadLimit(pVal, m_UpperLimit, 2); }
    HRESULT get__Resolution(LONG* pVal) override { return ReadLimit(pVal, m_Resolution, 3); }

    // The port is local state: reading it sends nothing to the controller.
    KOL_PARAM_PROPERTY(Port, m_Port)
    HRESULT get__Port(EnumPort* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        *pVal = EnumPort(m_Port.StoredValue().lVal);
        return S_OK;
    }
    HRESULT put__Port(EnumPort newVal) override
    {
        // Takes effect with the next command, because Unit() looks the port up each time. Nothing
        // is sent, no event is fired, and the members keep what was read from the previous unit
        // until they are queried again.
        m_Port.StoreReportedValue(LONG(newVal));
        return S_OK;
    }

    KOL_PARAM_PROPERTY(Maker, m_Maker)
    KOL_PARAM_PROPERTY(CameraPort, m_CameraPort)
    HRESULT get__Maker(EnumCameraMaker* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        LONG maker = 0;
        // The null argument leaves the camera port member untouched, although the reply carries
        // both values.
        HRESULT hr = ReadSettings(&maker, nullptr);
        // On a failure the caller's variable is left as it was.
        if (SUCCEEDED(hr)) *pVal = EnumCameraMaker(maker);
        return ReportError(hr, "");
    }
    HRESULT get__CameraPort(EnumCameraPort* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        LONG port = 0;
        HRESULT hr = ReadSettings(nullptr, &port);
        if (SUCCEEDED(hr)) *pVal = EnumCameraPort(port);
        return ReportError(hr, "");
    }
    HRESULT put__Maker(EnumCameraMaker newVal) override
    {
        if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
        LONG port = 0;
        // The command always carries both settings, so the current camera port is read to be sent
        // back unchanged. With port 1, camera port 5 and new maker 2 the text becomes "11B3,2,5".
        // If the read fails, nothing is sent.
        HRESULT hr = ReadSettings(nullptr, &port);
        if (FAILED(hr)) return ReportError(hr, "");
        hr = SendSettings(LONG(newVal), port);
        // Only an accepted command changes the stored maker; the camera port member was already
        // refreshed by the read.
        if (SUCCEEDED(hr)) m_Maker.StoreReportedValue(LONG(newVal));
        return ReportError(hr, "");
    }
    HRESULT put__CameraPort(EnumCameraPort newVal) override
    {
        if (!HasDevice()) return ReportError(kavroqx::kErrorNoDevice, "");
        LONG maker = 0;
        // The counterpart of put__Maker: here the maker is read and sent back unchanged.
        HRESULT hr = ReadSettings(&maker, nullptr);
        if (FAILED(hr)) return ReportError(hr, "");
        hr = SendSettings(maker, LONG(newVal));
        if (SUCCEEDED(hr)) m_CameraPort.StoreReportedValue(LONG(newVal));
        return ReportError(hr, "");
    }

    HRESULT _OnStatusChanged(BSTR bstr) override
    {
        const std::string text = bstr ? kp::bstr::ToUtf8(bstr) : "";
        const auto has = [&](const char* words) { return text.find(words) != std::string::npos; };
        if (has("DEVICE VALUE: DSC1 ISMOUNTED") || has("DEVICE VALUE: DSC2 ISMOUNTED")) {
            const LONG last = text.empty() ? -1 : kavroqx::ReadReplyFields(kavroqx::Right(text, 1), 1)[0];
            // The final digit is reduced to three states: 0 and 3 mean not mounted, 1 and 2 mean
            // mounted, and other values are stored as -1.
            const LONG state = last == 0 || last == 3 ? 0 : last == 1 || last == 2 ? 1 : -1;
            if (state != m_IsMounted.StoredValue().lVal) {
                m_IsMounted.StoreReportedValue(state);
                m_IsMounted.FireParameterValueChanged();
            }
        } else if (has("DEVICE VALUE: DSC1 SETTING IS MODIFIED") || has("DEVICE VALUE: DSC2 SETTING IS MODIFIED")) {
            // Both units are queried by their full names, independent of the selected port, and
            // the answers are dropped. The two broadcasts also come back to this client, where the
            // last branch handles them; that branch sends nothing, so the exchange ends there.
            if (!text.empty() && text.back() == '1') {
                std::string ignored;
                RawQuery("19B3", "0", &ignored);
                Broadcast("DSC1 DRIVE: INFO CHANGED");
                RawQuery("19B4", nullptr, &ignored);
                Broadcast("DSC2 DRIVE: INFO CHANGED");
            }
        } else if (has("DSC1 DRIVE: INFO CHANGED") || has("DSC2 DRIVE: INFO CHANGED")) {
            // Raised for either unit's text, and signals changed information rather than a changed
            // value.
            m_IsMounted.FireParameterInfoChanged();
        }
        return ReportError(S_OK, "");
    }

    HRESULT put__Device(IDevice* newVal) override
    {
        // Keeps the stored presence and avoids a query when the device is already bound.
        if (BoundDevice().p == newVal) return S_OK;
        HRESULT hr = IScopeAccessoryImpl::put__Device(newVal);
        if (FAILED(hr)) return hr;
        // The unknown state lasts only until the query below, which stores 0 or 1 on each path.
        // Its result is ignored, so binding succeeds even while no port is selected.
        m_IsMounted.StoreReportedValue(LONG(StatusUnknown));
        EnumStatus ignored;
        get__IsMounted(&ignored);
        return S_OK;
    }

    // The stored presence, with no query.
    LONG StoredIsMounted() { return m_IsMounted.StoredValue().lVal; }

private:
    // "B3" for Port 1, "B4" for Port 2, else "".
    std::string Unit()
    {
        const LONG port = m_Port.StoredValue().lVal;
        return port == 1 ? "B3" : port == 2 ? "B4" : "";
    }

    // A query of the unit: `prefix` + unit. No device or no unit: no device, unsent.
    HRESULT Query(const char* prefix, const char* prefill, std::string* reply)
    {
        const std::string unit = Unit();
        // Checked before the text is built, since a bare prefix such as "29" would name no unit.
        if (unit.empty() || !HasDevice()) return kavroqx::kErrorNoDevice;
        return RawQuery(prefix + unit, prefill, reply);
    }

    // Takes the complete query text and so works without a selected port. `*reply` is filled from
    // whatever string comes back, even on a failure, so callers must look at the result first.
    HRESULT RawQuery(const std::string& query, const char* prefill, std::string* reply)
    {
        reply->clear();
        CComPtr<IDevice> device = BoundDevice();
        if (!device) return kavroqx::kErrorNoDevice;
        CComBSTR cookie;
        // An empty cookie is passed as a null BSTR.
        if (!LockCookie().empty()) cookie.Attach(kp::bstr::FromUtf8(LockCookie()));
        CComBSTR text;
        text.Attach(kp::bstr::FromUtf8(query));
        // The string goes in as the preset and may be replaced by the call, so the pointer held
        // afterwards is the one to free. SysFreeString accepts null.
        BSTR answer = prefill ? kp::bstr::FromUtf8(prefill) : nullptr;
        const HRESULT hr = device->GetStringData(cookie, text, &answer);
        if (answer) *reply = kp::bstr::ToUtf8(answer);
        SysFreeString(answer);
        return hr;
    }

    // A notification without feedback: the send result is dropped, and without a device nothing
    // happens.
    void Broadcast(const char* words)
    {
        CComPtr<IDevice> device = BoundDevice();
        if (!device) return;
        CComBSTR cookie;
        if (!LockCookie().empty()) cookie.Attach(kp::bstr::FromUtf8(LockCookie()));
        CComBSTR text;
        text.Attach(kp::bstr::FromUtf8(words));
        device->SendStatusData(cookie, text, StatusTrue);
    }

    // A reply has one field more than it has commas, so "0,0,1,1" counts 3; an empty text counts
    // 0.
    static size_t CountCommas(const std::string& text)
    {
        size_t n = 0;
        for (char c : text) n += c == ',';
        return n;
    }

    // Field `field` (1 lower, 2 upper, 3 resolution after the last comma) of the range reply.
    HRESULT ReadLimit(LONG* pVal, CKolParMemRange<LONG, VT_I4>& member, int field)
    {
        if (!pVal) return ReportError(E_POINTER, "");
        std::string reply;
        HRESULT hr = Query("28", "0,0,1,1", &reply);
        if (SUCCEEDED(hr)) {
            const size_t commas = CountCommas(reply);
            // The lower limit needs one comma, the upper two and the resolution three, so a reply
            // cut off right after the upper limit is refused for it.
            if (commas < size_t(field == 3 ? 3 : field)) {
                hr = kavroqx::kErrorBadResponse;
            } else {
                // For "0,100,1,50" the lower limit is 0, the upper 100 and the resolution 50; the
                // third field is not used.
                const std::string rest = field == 3 ? reply.substr(reply.rfind(',') + 1) : reply;
                const LONG value = kavroqx::ReadReplyFields(rest, 2)[field == 2 ? 1 : 0];
                member.StoreReportedValue(value);
                // The bounds of the value member follow the limits, so they are only as recent as
                // the last limit read.
                if (field == 1) m_Value.SetLower(value);
                if (field == 2) m_Value.SetUpper(value);
            }
        }
        *pVal = member.StoredValue().lVal;
        // The caller has received the stored limit by now even when an error is returned.
        return ReportError(hr, "");
    }

    // Maker and camera port from "19<unit>"; each out value read goes into its member.
    HRESULT ReadSettings(LONG* maker, LONG* cameraPort)
    {
        std::string reply;
        HRESULT hr = Query("19", "2,5", &reply);
        if (FAILED(hr)) return hr;
        // The reply splits at its first comma: "1,2" is maker 1 and camera port 2. Without a comma
        // neither member is touched.
        const size_t comma = reply.find(',');
        if (comma == std::string::npos) return kavroqx::kErrorBadResponse;
        if (maker) {
            *maker = kavroqx::ReadReplyFields(reply, 1)[0];
            m_Maker.StoreReportedValue(*maker);
        }
        if (cameraPort) {
            *cameraPort = kavroqx::ReadReplyFields(reply.substr(comma + 1), 1)[0];
            m_CameraPort.StoreReportedValue(*cameraPort);
        }
        return hr;
    }

    // Leaves the members alone; each setter stores its own value once the send has succeeded.
    HRESULT SendSettings(LONG maker, LONG cameraPort)
    {
        const std::string unit = Unit();
        if (unit.empty()) return kavroqx::kErrorNoDevice;
        // The longest text, "11B3" with two 11-character numbers and two commas, takes 28
        // characters plus the terminator.
        char text[48];
        std::snprintf(text, sizeof text, "11%s,%d,%d", unit.c_str(), int(maker), int(cameraPort));
        DWORD tick = 0;
        return SendCommand(text, &tick);
    }

    static const ParamEnumItem* PortItems()
    {
        static const ParamEnumItem items[] = {
            {-1, "Boat Unknown"}, {0, "DSC is not mounted"}, {1, "DSC1 is enable"}, {2, "DSC2 is enable"}, {-1, nullptr}};
        return items;
    }
    static const ParamEnumItem* MakerItems()
    {
        static const ParamEnumItem items[] = {{-1, "Camera maker Unknown"},
                                              {0, "Camera maker is none"},
                                              {1, "RT-514"},
                                              {2, "PV-Ra4Lh"},
                                              {-1, nullptr}};
        return items;
    }
    static const ParamEnumItem* CameraPortItems()
    {
        static const ParamEnumItem items[] = {{-1, "Camera Port Unknown"}, {0, "Camera Port is none"}, {1, "Left"},
                                              {2, "Right"}, {3, "Bottom"}, {4, "Front"}, {5, "Back"}, {-1, nullptr}};
        return items;
    }

    // The last known presence, which StoredIsMounted hands out without a query.
    kavroqx::CIsMountedMember m_IsMounted;
    // Selects the unit for the class's commands; status texts never change it.
    CKolParMemTypedEnum<EnumPort> m_Port;
    CKolParMemTypedEnum<EnumCameraMaker> m_Maker;
    CKolParMemTypedEnum<EnumCameraPort> m_CameraPort;
};
