// CPanelController: what the main, remote and ergonomic controllers share. Each is present when
// the controller answers its firmware version query; its switches are enabled (flag 0) or
// disabled (flag 1) through a flag list read and written whole ("0BF<n>" / "03F<n>"), one
// list for the remote and ergonomic controllers and three groups of eight for the main one.
// `Index` selects the switch IsSwitchEnabled reads and writes; 0 writes every switch.
//
// The concrete class T supplies the panel's texts:
//   kVersionQuery, kSwitches (Index's upper bound), kListSize (flags per list),
//   kQueryBeforeAll (whether writing every switch reads the list first),
//   Locate(index) -> {group, position}, FlagQuery(group), WriteText(group, flags), Groups().
#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "client/accessories/device_calls.h"
#include "client/accessory_framework/accessory_text.h"
#include "client/accessory_framework/scope_accessory_impl.h"
#include "platform/base/bstr.h"
#include "platform/text/comma_fields.h"

namespace kavroqx {

// Where a switch sits: its group (the main controller's; -1 for none) and its 0-based
// position in the flag list (-1 for none).
struct SwitchSlot {
    int group = -1;
    int position = -1;
};

// The `count` fields of a flag or function list: each field is the text before the next
// comma, the last takes whatever remains. A field without its comma is missing.
inline std::vector<std::optional<LONG>> ReadSwitchFields(const std::string& reply, size_t count)
{
    std::vector<std::optional<LONG>> fields(count);
    if (count == 0) return fields;
    const std::vector<std::string> parts = kp::text::SplitAtCommas(reply);
    const auto read = [](const std::string& part) { return ReadReplyFields(part, 1)[0]; };
    for (size_t i = 0; i + 1 < count && i + 1 < parts.size(); ++i) fields[i] = read(parts[i]);
    fields[count - 1] = read(parts[std::min(count, parts.size()) - 1]);
    return fields;
}

// "0,0,...,0" with `count` zeros: the preset of a list query.
inline std::string ZeroList(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
    return text;
}

// `head` followed by ",<value>" for each value.
inline std::string ListText(const std::string& head, const std::vector<LONG>& values)
{
    std::string text = head;
    for (LONG v : values) text += "," + std::to_string(v);
    return text;
}

}  // namespace kavroqx

template <class T, class I, const IID* piid, const CLSID* pclsid, EnumAccessory kType>
class CPanelController : public CComObjectRootEx<CComMultiThreadModel>,
                         public CComCoClass<T, pclsid>,
                         public ISupportErrorInfo,
                         public IScopeAccessoryImpl<I, piid, &LIBID_QXSCOPELib, kType> {
public:
    using Base = IScopeAccessoryImpl<I, piid, &LIBID_QXSCOPELib, kType>;

    ACCESSORY_COM_MAP(CPanelController, IID_IScopeAccessory, I)

    CPanelController()
        : m_IsMounted(this->OwnerDispatch()),
          m_IsSwitchEnabled(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("IsSwitchEnabled", 203, 0x18000),
                            SwitchItems()),
          m_Index(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("Index", 207, 0x8000),
                  ParamRangeLong{1, 1, T::kSwitches, 1})
    {
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }

    // Presence: the panel answers its version query. Never fails once a device is bound.
    KOL_PARAM_GETTER(IsMounted, m_IsMounted)
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, m_IsMounted, EnumStatus)
    HRESULT get__IsMounted(EnumStatus* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        std::string reply = "V1.0.0";
        const HRESULT hr = Query(T::kVersionQuery, &reply);
        const LONG mounted = SUCCEEDED(hr) && !reply.empty() ? 1 : 0;
        m_IsMounted.StoreReportedValue(mounted);
        *pVal = EnumStatus(mounted);
        return S_OK;
    }

    HRESULT EnableSwitch() override { return SendAll(0); }
    HRESULT DisableSwitch() override { return SendAll(1); }

    KOL_PARAM_PROPERTY(IsSwitchEnabled, m_IsSwitchEnabled)
    HRESULT get__IsSwitchEnabled(EnumStatus* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        *pVal = StatusUnknown;
        const kavroqx::SwitchSlot slot = T::Locate(m_Index.StoredValue().lVal);
        std::vector<std::optional<LONG>> flags;
        HRESULT hr = ReadFlags(slot.group, &flags);
        if (FAILED(hr) && flags.empty()) return this->ReportError(hr, "");
        if (slot.position >= 0 && flags[size_t(slot.position)]) {
            const LONG enabled = *flags[size_t(slot.position)] == 0 ? 1 : 0;
            m_IsSwitchEnabled.StoreReportedValue(enabled);
            *pVal = EnumStatus(enabled);
        }
        return this->ReportError(hr, "");
    }
    HRESULT put__IsSwitchEnabled(EnumStatus on) override
    {
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        const LONG flag = on == StatusFalse ? 1 : on == StatusTrue ? 0 : -1;
        const LONG index = m_Index.StoredValue().lVal;
        HRESULT hr = S_OK;
        if (index == 0) {
            if (T::kQueryBeforeAll) {
                std::vector<std::optional<LONG>> ignored;
                ReadFlags(0, &ignored);
            }
            hr = SendAll(flag, false);
        } else {
            const kavroqx::SwitchSlot slot = T::Locate(index);
            std::vector<std::optional<LONG>> read;
            hr = ReadFlags(slot.group, &read);
            if (FAILED(hr)) return this->ReportError(hr, "");
            std::vector<LONG> flags;
            for (const auto& f : read) flags.push_back(f.value_or(0));
            if (slot.position >= 0) flags[size_t(slot.position)] = flag;
            hr = Send(T::WriteText(slot.group, flags));
        }
        if (SUCCEEDED(hr)) m_IsSwitchEnabled.StoreReportedValue(LONG(on));
        return this->ReportError(hr, "");
    }

    // Index: written through put_index, stored by put__Index without a check or an event.
    HRESULT put_index(VARIANT newVal) override { return PutParamProperty(m_Index, newVal); }
    KOL_PARAM_STORED_GETTER(Index, m_Index)
    HRESULT put__Index(LONG newVal) override
    {
        m_Index.StoreReportedValue(newVal);
        return S_OK;
    }

    HRESULT _OnStatusChanged(BSTR) override { return S_OK; }

    HRESULT put__Device(IDevice* newVal) override
    {
        if (this->BoundDevice().p == newVal) return S_OK;
        HRESULT hr = Base::put__Device(newVal);
        if (SUCCEEDED(hr)) m_IsMounted.StoreReportedValue(LONG(StatusUnknown));
        return hr;
    }

    // The stored members, with no query.
    LONG StoredIsMounted() { return m_IsMounted.StoredValue().lVal; }
    LONG StoredIsSwitchEnabled() { return m_IsSwitchEnabled.StoredValue().lVal; }

protected:
    HRESULT Query(const std::string& query, std::string* reply)
    {
        return kavroqx::QueryDeviceString(this->BoundDevice(), this->LockCookie(), query.c_str(), reply);
    }

    HRESULT Send(const std::string& command)
    {
        DWORD tick = 0;
        return this->SendCommand(command, &tick);
    }

    HRESULT SendLong(const char* command, LONG value)
    {
        return kavroqx::SendDeviceLong(this->BoundDevice(), this->LockCookie(), command, value);
    }

    // A list of `count` numbers from `query` (preset with zeros) into `outs`, only when every
    // field was read.
    HRESULT ReadList(const char* query, LONG* const* outs, size_t count)
    {
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        for (size_t i = 0; i < count; ++i) {
            if (!outs[i]) return this->ReportError(E_POINTER, "");
        }
        std::string reply = kavroqx::ZeroList(count);
        HRESULT hr = Query(query, &reply);
        if (FAILED(hr)) return this->ReportError(hr, "");
        const std::vector<std::optional<LONG>> fields = kavroqx::ReadSwitchFields(reply, count);
        for (const auto& f : fields) {
            if (!f) return this->ReportError(kavroqx::kErrorBadResponse, "");
        }
        for (size_t i = 0; i < count; ++i) *outs[i] = *fields[i];
        return this->ReportError(hr, "");
    }

    HRESULT SendList(const char* head, const std::vector<LONG>& values)
    {
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        return this->ReportError(Send(kavroqx::ListText(head, values)), "");
    }

    kavroqx::CIsMountedMember m_IsMounted;
    CKolParMemTypedEnum<EnumStatus> m_IsSwitchEnabled;
    CKolParMemRange<LONG, VT_I4> m_Index;

private:
    // The flag list of `group`. A failed query leaves `flags` empty; a missing field gives
    // a bad response with the fields that were read.
    HRESULT ReadFlags(int group, std::vector<std::optional<LONG>>* flags)
    {
        std::string reply = kavroqx::ZeroList(T::kListSize);
        HRESULT hr = Query(T::FlagQuery(group), &reply);
        if (FAILED(hr)) {
            flags->clear();
            return hr;
        }
        *flags = kavroqx::ReadSwitchFields(reply, T::kListSize);
        for (const auto& f : *flags) {
            if (!f) hr = kavroqx::kErrorBadResponse;
        }
        return hr;
    }

    // Every switch to `flag`, group by group, stopping at the first failure.
    HRESULT SendAll(LONG flag, bool report = true)
    {
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        HRESULT hr = S_OK;
        for (int group : T::Groups()) {
            hr = Send(T::WriteText(group, std::vector<LONG>(T::kListSize, flag)));
            if (FAILED(hr)) break;
        }
        return report ? this->ReportError(hr, "") : hr;
    }

    static const ParamEnumItem* SwitchItems()
    {
        static const ParamEnumItem items[] = {
            {-1, "Status Unknown"}, {0, "Switch is not enabled"}, {1, "Switch is enabled"}, {-1, nullptr}};
        return items;
    }
};

// The buzzer of the main and remote controllers. T supplies kBuzzerSet (sent with a number),
// kBuzzerRead and BuzzerArgument(on), the number sent for a requested state.
template <class T, class I, const IID* piid, const CLSID* pclsid, EnumAccessory kType>
class CBuzzerPanel : public CPanelController<T, I, piid, pclsid, kType> {
public:
    CBuzzerPanel()
        : m_IsBuzzerEnabled(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("IsBuzzerEnabled", 205, 0x18000),
                            BuzzerItems())
    {
    }

    HRESULT EnableBuzzer() override { return static_cast<I*>(this)->put__IsBuzzerEnabled(StatusTrue); }
    HRESULT DisableBuzzer() override { return static_cast<I*>(this)->put__IsBuzzerEnabled(StatusFalse); }

    KOL_PARAM_PROPERTY(IsBuzzerEnabled, m_IsBuzzerEnabled)
    HRESULT get__IsBuzzerEnabled(EnumStatus* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        // A read that fails says nothing of the buzzer: unknown, not what the caller passed.
        *pVal = StatusUnknown;
        std::string reply = "0";
        HRESULT hr = this->Query(T::kBuzzerRead, &reply);
        if (SUCCEEDED(hr)) {
            const LONG on = kavroqx::ReadReplyFields(reply, 1)[0];
            if (on == 0 || on == 1) {
                m_IsBuzzerEnabled.StoreReportedValue(on);
                *pVal = EnumStatus(on);
            } else {
                hr = kavroqx::kErrorBadResponse;
            }
        }
        return this->ReportError(hr, "");
    }
    HRESULT put__IsBuzzerEnabled(EnumStatus on) override
    {
        if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
        const HRESULT hr = this->SendLong(T::kBuzzerSet, T::BuzzerArgument(LONG(on)));
        if (SUCCEEDED(hr)) m_IsBuzzerEnabled.StoreReportedValue(LONG(on));
        return this->ReportError(hr, "");
    }

    LONG StoredIsBuzzerEnabled() { return m_IsBuzzerEnabled.StoredValue().lVal; }

protected:
    CKolParMemTypedEnum<EnumStatus> m_IsBuzzerEnabled;

private:
    static const ParamEnumItem* BuzzerItems()
    {
        static const ParamEnumItem items[] = {
            {-1, "Status Unknown"}, {0, "Buzzer is not enabled"}, {1, "Buzzer is enabled"}, {-1, nullptr}};
        return items;
    }
};
