// CPlainTurret: the turrets with one fixed unit code and nothing beyond a turret: the
// condenser cassette, both filter wheels and the light path drive. Moves are the turret
// template's; a class adds its mount check, the range read when a device is bound, its status
// texts, and hands the device (the condenser cassette also the cookie) to its mounted
// elements. What differs between the four is one row of kPlainTurretRows.
#pragma once

#include <string>
#include <type_traits>

#include "client/accessories/device_calls.h"
#include "client/accessories/turret_replies.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/accessory_framework/turret_accessory_impl.h"
#include "framework/member_object.h"
#include "platform/base/bstr.h"

namespace kavroqx {

// One turret's texts and special cases. A class picks its row through kType at compile time, so
// supporting another unit means adding a row, not overriding methods.
struct PlainTurretRow {
    const char* stateQuery;
    // Initial content of the reply buffer for stateQuery, in the form of a mounted answer.
    const char* statePreset;
    bool mountedByLastCharacter;  // the wheels: the reply's last character is the flag
    const char* rangeQuery;
    const char* rangePreset;
    // _OnStatusChanged appends " ISMOUNTED", " POSITION" or " SETTING IS MODIFIED" to this, so it
    // must end without a space.
    const char* tokenPrefix;    // "DEVICE VALUE: <UNIT>"
    // Used in both directions: sent to the device after a modified setting, and recognised when it
    // arrives as a status text.
    const char* infoChanged;    // "<UNIT> DRIVE: INFO CHANGED"
    const char* settingQuery;   // re-read on "SETTING IS MODIFIED 1"; null: no such text
    bool infoChangedFiresValue;  // the wheels fire Value's value event too
    // Decides at compile time whether put__LockCookie passes the cookie on to the elements.
    bool cookieToElements;
};

// Has to stay constexpr, because kRow is a constant and put__LockCookie branches on it with if
// constexpr.
constexpr PlainTurretRow PlainTurretRowOf(EnumAccessory type)
{
    switch (type) {
    case AccessoryCondenserCassette:
        return {"29A2", "5,0,0,1", false, "28A2", "1,5,1,1", "DEVICE VALUE: CONDENSERCASSETTE",
                "CONDENSERCASSETTE DRIVE: INFO CHANGED", "19A2", false, true};
    case AccessoryBarrierFilterWheel:
        return {"29A6", "8,1,0,1", true, "28A6", "1,8,1,1", "DEVICE VALUE: BARRIERFILTERWHEEL",
                "BARRIERFILTERWHEEL DRIVE: INFO CHANGED", "19A6", true, false};
    case AccessoryExcitationFilterWheel:
        return {"29A5", "8,1,0,1", true, "28A5", "1,8,1,1", "DEVICE VALUE: EXCITATIONFILTERWHEEL",
                "EXCITATIONFILTERWHEEL DRIVE: INFO CHANGED", "19A5", true, false};
    // Every type without its own case lands here and would talk to the light path unit, so a new
    // turret needs a case above.
    default:
        return {"29A9", "1,1,1,1", false, "28A9", "1,4,1,1", "DEVICE VALUE: LIGHTPATHDRIVE",
                "LIGHTPATH DRIVE: INFO CHANGED", nullptr, false, false};
    }
}

// The light path drive has no mounted elements.
struct CNoElements {
    // Takes the same argument as a real collection, so the constructor can initialise m_elements
    // alike for all four classes.
    explicit CNoElements(IUnknown*) {}
};

}  // namespace kavroqx

// Elements is the embedded collection class and ElementItf the interface of its items. With the
// default CNoElements, the element walk compiles to nothing and device and cookie stay with the
// turret itself.
template <class T, class I, const IID* piid, const CLSID* pclsid, EnumAccessory kType, class Elements = kavroqx::CNoElements,
          class ElementItf = IUnknown>
class CPlainTurret : public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<T, pclsid>,
                     public ISupportErrorInfo,
                     public ITurretAccessoryImpl<I, piid, &LIBID_QXSCOPELib, kType> {
    using Base = ITurretAccessoryImpl<I, piid, &LIBID_QXSCOPELib, kType>;
    static constexpr kavroqx::PlainTurretRow kRow = kavroqx::PlainTurretRowOf(kType);
    static constexpr bool kHasElements = !std::is_same_v<Elements, kavroqx::CNoElements>;
    using ElementsMember = std::conditional_t<kHasElements, CComMemberObject<Elements>, kavroqx::CNoElements>;

public:
    ACCESSORY_COM_MAP(CPlainTurret, IID_ITurretAccessory, I)

    CPlainTurret() : m_IsMounted(this->OwnerDispatch()), m_elements(static_cast<ISupportErrorInfo*>(this)) {}

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }

    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)

    HRESULT get__IsMounted(EnumStatus* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        // The local pointer holds a reference, so the device outlives the query even if another
        // one is bound meanwhile.
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return this->ReportError(kavroqx::kErrorNoDevice, "");
        *pVal = EnumStatus(0);
        std::string reply = kRow.statePreset;
        HRESULT hr = kavroqx::QueryDeviceString(device, this->LockCookie(), kRow.stateQuery, &reply);
        if (SUCCEEDED(hr)) {
            const auto fields = kavroqx::ReadReplyFields(reply, 4);
            bool mounted = false;
            // A wheel answering "3,1,0,1" is mounted at position 3, and a bare "1" also counts as
            // mounted. The other turrets need at least four fields with the fourth equal to 1, as
            // in "5,0,0,1".
            if (kRow.mountedByLastCharacter) {
                mounted = !reply.empty() && reply.back() == '1';
            } else {
                mounted = kavroqx::ReplyFieldCount(reply) >= 4 && fields[3] == 1;
            }
            if (mounted) *pVal = EnumStatus(1);
            else hr = kavroqx::kErrorBadResponse;
            // A wheel's reply without a comma holds just the flag, so taking its first field would
            // store the flag as the position.
            if (!kRow.mountedByLastCharacter || reply.find(',') != std::string::npos) {
                this->m_Value.StoreReportedValue(fields[0]);
                this->m_Position.StoreReportedValue(fields[0]);
            }
        } else if (kavroqx::IsNotMountedError(hr)) {
            // Not mounted is a valid answer, returned as success with 0; other failures keep their
            // error.
            hr = S_OK;
        }
        // Reached after a failed query as well, so the stored state then becomes 0 and matches
        // what the caller receives.
        m_IsMounted.StoreReportedValue(LONG(*pVal));
        return this->ReportError(hr, "");
    }

    HRESULT put__Device(IDevice* newVal) override
    {
        // Rebinding the same device is a no-op: the mount state stays and the range is not queried
        // again.
        if (this->BoundDevice().p == newVal) return S_OK;
        HRESULT hr = Base::put__Device(newVal);
        if (FAILED(hr)) return hr;
        // The old state says nothing of the new device, so it is unknown until a mount check or an
        // ISMOUNTED text settles it.
        m_IsMounted.StoreReportedValue(LONG(-1));
        ForEachElement([&](auto* item) { item->put__Device(newVal); });
        std::string reply = kRow.rangePreset;
        // A failed read leaves the preset, which then stands for the answer.
        kavroqx::QueryDeviceString(newVal, this->LockCookie(), kRow.rangeQuery, &reply);
        const kavroqx::RangeReply range = kavroqx::ReadRangeReply(reply);
        this->TakeRange(range.lower, range.upper, range.resolution);
        // Only the outcome of binding is reported; a failed range read does not fail the call.
        return this->ReportError(hr, "");
    }

    HRESULT put__LockCookie(BSTR newVal) override
    {
        if constexpr (!kRow.cookieToElements) {
            return Base::put__LockCookie(newVal);
        } else {
            const std::string cookie = newVal ? kp::bstr::ToUtf8(newVal) : "";
            // Null and empty cookies compare equal here, and an unchanged cookie is not handed to
            // the elements again.
            if (cookie == this->LockCookie()) return S_OK;
            HRESULT hr = Base::put__LockCookie(newVal);
            // The elements follow only once the turret has taken the cookie, so a refusal leaves
            // them on the old one.
            if (SUCCEEDED(hr)) ForEachElement([&](auto* item) { item->put__LockCookie(newVal); });
            return this->ReportError(hr, "");
        }
    }

    HRESULT _OnStatusChanged(BSTR text) override
    {
        // A null text becomes an empty string, which matches none of the tokens below.
        const std::string status = text ? kp::bstr::ToUtf8(text) : "";
        const std::string prefix = kRow.tokenPrefix;
        const LONG value = kavroqx::StatusTextValue(status);
        if (Contains(status, prefix + " ISMOUNTED")) {
            if (value != m_IsMounted.StoredValue().lVal) {
                m_IsMounted.StoreReportedValue(value);
                m_IsMounted.FireParameterValueChanged();
            }
        } else if (Contains(status, prefix + " POSITION")) {
            const int32_t tick = kavroqx::StatusTextTick12(status);
            // Each member is stored and fires only if the value differs from its own. A stale text
            // leaves the handler before the first change; an accepted one resets the command tick,
            // so the m_Value pass is checked against 0. With both at 2, a fresh text for 3 fires
            // Position first, then Value.
            for (auto* member : {&this->m_Position, &this->m_Value}) {
                if (value == member->StoredValue().lVal) continue;
                if (kavroqx::IsStaleStatusText(this->LastCommandTick(), tick)) return S_OK;
                this->SetLastCommandTick(0);
                member->StoreReportedValue(value);
                member->FireParameterValueChanged();
            }
        } else if (kRow.settingQuery && Contains(status, prefix + " SETTING IS MODIFIED")) {
            if (value == 1) {
                // Device and cookie are copied once, so the query and the notice that follows go
                // to the same device under the same cookie.
                CComPtr<IDevice> device = this->BoundDevice();
                const std::string cookie = this->LockCookie();
                std::string reply = "0";
                kavroqx::QueryDeviceString(device, cookie, kRow.settingQuery, &reply);
                kavroqx::SendDeviceStatus(device, cookie, kRow.infoChanged, EnumStatus(1));
            }
        } else if (Contains(status, kRow.infoChanged)) {
            // Position's value is unchanged here; listeners are told that its describing
            // information is out of date.
            this->m_Position.FireParameterInfoChanged();
            if (kRow.infoChangedFiresValue) this->m_Value.FireParameterValueChanged();
        }
        return S_OK;
    }

protected:
    // The embedded collection with a reference for the caller.
    template <class CollItf>
    HRESULT ElementsOut(CollItf** pVal)
    {
        // As a template this is compiled only where a class calls it, so the cast does not trouble
        // the light path drive, whose m_elements is no collection.
        if (!pVal) return this->ReportError(E_POINTER, "");
        *pVal = static_cast<CollItf*>(&m_elements);
        (*pVal)->AddRef();
        return S_OK;
    }

    // Items 1 to Count, stopping at the first that cannot be had.
    template <class Visit>
    void ForEachElement(Visit visit)
    {
        // Without if constexpr the calls below would not compile for CNoElements, which has
        // neither get_Count nor get_Item.
        if constexpr (kHasElements) {
            LONG count = 0;
            if (FAILED(m_elements.get_Count(&count))) return;
            for (LONG i = 1; i <= count; ++i) {
                // Released at the end of each pass, so a visitor that keeps the pointer must take
                // its own reference.
                CComPtr<ElementItf> item;
                if (FAILED(m_elements.get_Item(i, &item)) || !item) return;
                visit(item.p);
            }
        }
    }

    static bool Contains(const std::string& text, const std::string& token) { return text.find(token) != std::string::npos; }

    kavroqx::CIsMountedMember m_IsMounted;
    // Built with the ISupportErrorInfo base as owner; the cast is needed because the class reaches
    // IUnknown through more than one base.
    ElementsMember m_elements;
};
