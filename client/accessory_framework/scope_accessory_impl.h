// IScopeAccessoryImpl: what all 22 accessories share of IScopeAccessory. Type, name and unit
// come from the accessory's identity row; Value, LowerLimit, UpperLimit and Resolution are
// parameter members whose raw properties the template serves; put__Value sends the absolute
// move "21<code>,<v>,0,0" where the row has a Value code. The last-command tick is taken just
// before every command the server accepts; the class's status handling drops texts older
// than it (IsStaleStatusText) and clears it when it takes one.
//
//   class CLightPathDrive : public CComObjectRootEx<CComMultiThreadModel>, ...,
//       public ITurretAccessoryImpl<ILightPathDrive, &IID_ILightPathDrive, &LIBID_QXSCOPELib,
//                                   AccessoryLightPathDrive> { ... };
//
// The sub-templates (turret, position, shutter, volume) derive from it with the same
// arguments. The template takes no lock of its own: member values go through the parameter
// objects' owner side, and the ticks both threads touch are atomics.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "client/accessory_framework/accessory_clock.h"
#include "client/accessory_framework/accessory_identity.h"
#include "client/accessory_framework/parameter_properties.h"
#include "client/link/device_link_impl.h"
#include "client/param/param_enum_member.h"
#include "client/param/param_owner.h"
#include "client/param/param_range_member.h"

namespace kavroqx {

inline constexpr HRESULT kErrorNoDevice = HRESULT(0xE00004B9);
inline constexpr HRESULT kErrorBadResponse = HRESULT(0xE00004B5);

inline ParamDescriptor AccessoryDescriptor(const char* name, LONG dispid, DWORD flags)
{
    return ParamDescriptor{name, nullptr, 0.0, 1.0, nullptr, dispid, flags, nullptr};
}

// The IsMounted member every accessory class builds: read-only, reads through _IsMounted.
class CIsMountedMember : public CKolParMemTypedEnum<EnumStatus> {
public:
    explicit CIsMountedMember(IDispatch* owner) : CKolParMemTypedEnum<EnumStatus>(owner, Descriptor(), Items()) {}

private:
    static ParamDescriptor Descriptor() { return AccessoryDescriptor("IsMounted", 201, 0x10010); }
    static const ParamEnumItem* Items()
    {
        static const ParamEnumItem items[] = {
            {-1, "Status Unknown"}, {0, "Device not available"}, {1, "Device mounted"}, {-1, nullptr}};
        return items;
    }
};

}  // namespace kavroqx

// The IsMounted accessors of a class over its CIsMountedMember: the parameter object, the
// stored value and the hidden setter.
#define ACCESSORY_IS_MOUNTED_PROPERTY(member)                                                 \
    KOL_PARAM_GETTER(IsMounted, member)                                                       \
    HRESULT get__IsMounted(EnumStatus* pVal) override                                         \
    {                                                                                         \
        if (!pVal) return this->ReportError(E_POINTER, "");                                   \
        *pVal = EnumStatus(member.StoredValue().lVal);                                        \
        return S_OK;                                                                          \
    }                                                                                         \
    KOL_PARAM_HIDDEN_SETTER_AS(IsMounted, member, EnumStatus)

// The interface map of an accessory class: IScopeAccessory first (so IUnknown), its
// sub-interface (IScopeAccessory again for the classes without one), the class interface,
// IDispatch and ISupportErrorInfo. _IDeviceLink is not answered.
#define ACCESSORY_COM_MAP(Class, SubIid, I)          \
    BEGIN_COM_MAP(Class)                             \
        COM_INTERFACE_ENTRY(IScopeAccessory)         \
        COM_INTERFACE_ENTRY_IID(SubIid, I)           \
        COM_INTERFACE_ENTRY(I)                       \
        COM_INTERFACE_ENTRY(IDispatch)               \
        COM_INTERFACE_ENTRY(ISupportErrorInfo)       \
    END_COM_MAP()

template <class I, const IID* piid, const GUID* plibid, EnumAccessory kType, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class IScopeAccessoryImpl : public IDeviceLinkImpl<I, piid, plibid, wMajor, wMinor, tihclass> {
public:
    static const kavroqx::AccessoryIdentity& Identity()
    {
        static const kavroqx::AccessoryIdentity* row = kavroqx::FindAccessoryIdentity(kType);
        return *row;
    }

    IScopeAccessoryImpl()
        : m_Value(OwnerDispatch(), kavroqx::AccessoryDescriptor("Value", 193, 0x18000), {1, -999999, 999999, 1}),
          m_LowerLimit(OwnerDispatch(), kavroqx::AccessoryDescriptor("LowerLimit", 195, 0x10010), {1, 1, 1, 1}),
          m_UpperLimit(OwnerDispatch(), kavroqx::AccessoryDescriptor("UpperLimit", 197, 0x10010), {1, 1, 1, 1}),
          m_Resolution(OwnerDispatch(), kavroqx::AccessoryDescriptor("Resolution", 199, 0x10010), {1, 1, 1, 1})
    {
    }

    HRESULT get_Type(EnumAccessory* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        *pVal = kType;
        return S_OK;
    }
    HRESULT get_Name(BSTR* pVal) override { return FixedText(Identity().name, pVal); }
    HRESULT get_Unit(BSTR* pVal) override { return FixedText(Identity().unit, pVal); }

    HRESULT get_Value(VARIANT* pVal) override { return GetParamProperty(m_Value, pVal); }
    HRESULT put_Value(VARIANT newVal) override { return PutParamProperty(m_Value, newVal); }
    HRESULT get__Value(LONG* pVal) override { return StoredLong(m_Value, pVal); }
    HRESULT put__Value(LONG newVal) override
    {
        const int code = Identity().valueDeviceCode;
        if (!code) return ReportError(HasDevice() ? S_OK : kavroqx::kErrorNoDevice, "");
        char text[32];
        std::snprintf(text, sizeof text, "21%02X,%d,0,0", unsigned(code), int(newVal));
        return RunCommand(text, [&] {
            m_Value.StoreReportedValue(newVal);
            m_Value.FireParameterValueChanged();
        });
    }

    HRESULT get_LowerLimit(VARIANT* pVal) override { return GetParamProperty(m_LowerLimit, pVal); }
    HRESULT get__LowerLimit(LONG* pVal) override { return StoredLong(m_LowerLimit, pVal); }
    HRESULT put__LowerLimit(LONG newVal) override { return PutParamReported(m_LowerLimit, newVal); }
    HRESULT get_UpperLimit(VARIANT* pVal) override { return GetParamProperty(m_UpperLimit, pVal); }
    HRESULT get__UpperLimit(LONG* pVal) override { return StoredLong(m_UpperLimit, pVal); }
    HRESULT put__UpperLimit(LONG newVal) override { return PutParamReported(m_UpperLimit, newVal); }
    HRESULT get_Resolution(VARIANT* pVal) override { return GetParamProperty(m_Resolution, pVal); }
    HRESULT get__Resolution(LONG* pVal) override { return StoredLong(m_Resolution, pVal); }
    HRESULT put__Resolution(LONG newVal) override { return PutParamReported(m_Resolution, newVal); }

    // The VARIANT setters behind the interface: the members are read-only, so these refuse.
    virtual HRESULT put_LowerLimit(VARIANT newVal) { return PutParamProperty(m_LowerLimit, newVal); }
    virtual HRESULT put_UpperLimit(VARIANT newVal) { return PutParamProperty(m_UpperLimit, newVal); }
    virtual HRESULT put_Resolution(VARIANT newVal) { return PutParamProperty(m_Resolution, newVal); }

    // The server's last error for an accessory code (any code, not only this accessory's).
    HRESULT get_LastError(EnumAccessory code, LONG* pVal) override
    {
        if (!pVal) return ReportError(E_POINTER, "");
        *pVal = 0;
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return ReportError(kavroqx::kErrorNoDevice, "");
        CComPtr<IKavroQxDevice> qx;
        HRESULT hr = device->QueryInterface(IID_IKavroQxDevice, reinterpret_cast<void**>(&qx));
        if (SUCCEEDED(hr)) hr = qx->get_LastError(LONG(code), pVal);
        return ReportError(hr, "");
    }

    // The class's error report: its coclass and interface as the source.
    HRESULT ReportError(HRESULT hr, const char* text) override
    {
        return this->ReportLinkError(hr, text ? text : "", *Identity().clsid, *piid);
    }

    DWORD LastCommandTick() const { return m_dwLastCommandTick.load(); }
    void SetLastCommandTick(DWORD tick) { m_dwLastCommandTick.store(tick); }

protected:
    IDispatch* OwnerDispatch() { return static_cast<IDispatch*>(static_cast<I*>(this)); }
    bool HasDevice() { return this->BoundDevice() != nullptr; }

    // Sends `command` as the template commands do and returns the server's result; `*tick`
    // gets the tick count taken just before the send. No device: kErrorNoDevice, unsent.
    HRESULT SendCommand(const std::string& command, DWORD* tick)
    {
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return kavroqx::kErrorNoDevice;
        BSTR cookie = CookieBstr();
        BSTR text = kp::bstr::FromUtf8(command);
        if (!text) {
            SysFreeString(cookie);
            return E_OUTOFMEMORY;
        }
        *tick = kavroqx::AccessoryTicks();
        HRESULT hr = device->SendStringData(cookie, text, nullptr);
        SysFreeString(text);
        SysFreeString(cookie);
        return hr;
    }

    // The template command sequence: send; only on S_OK stamp the last-command tick and run
    // `update`; the result through ReportError.
    template <class Update>
    HRESULT RunCommand(const std::string& command, Update update)
    {
        DWORD tick = 0;
        HRESULT hr = SendCommand(command, &tick);
        if (hr == S_OK) {
            SetLastCommandTick(tick);
            update();
        }
        return ReportError(hr, "");
    }

    // A long read from the server with the link's cookie; `*value` keeps its preset on failure.
    HRESULT QueryLong(const char* query, LONG* value)
    {
        CComPtr<IDevice> device = this->BoundDevice();
        if (!device) return kavroqx::kErrorNoDevice;
        BSTR cookie = CookieBstr();
        BSTR text = kp::bstr::FromUtf8(query);
        HRESULT hr = text ? device->GetLongData(cookie, text, value) : E_OUTOFMEMORY;
        SysFreeString(text);
        SysFreeString(cookie);
        return hr;
    }

    // The stored 32-bit value of a member.
    HRESULT StoredLong(CKolParamImpl& member, LONG* pVal)
    {
        if (!pVal) return ReportError(E_POINTER, "");
        *pVal = member.StoredValue().lVal;
        return S_OK;
    }

    CKolParMemRange<LONG, VT_I4> m_Value;
    CKolParMemRange<LONG, VT_I4> m_LowerLimit;
    CKolParMemRange<LONG, VT_I4> m_UpperLimit;
    CKolParMemRange<LONG, VT_I4> m_Resolution;
    std::atomic<DWORD> m_dwLastCommandTick{0};

private:
    BSTR CookieBstr()
    {
        std::string cookie = this->LockCookie();
        return cookie.empty() ? nullptr : kp::bstr::FromUtf8(cookie);
    }
    HRESULT FixedText(const char* text, BSTR* pVal)
    {
        if (!pVal) return ReportError(E_POINTER, "");
        *pVal = kp::bstr::FromUtf8(text);
        return *pVal ? S_OK : ReportError(E_OUTOFMEMORY, "");
    }
};
