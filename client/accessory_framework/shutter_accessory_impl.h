// IShutterAccessoryImpl: IsOpened with Open and Close. The fibre illuminator's shutter (B9) is
// commanded with "21B9,<a>,0,0" (a = 1 close, 2 open, 0 otherwise) and, unless a recipe runs,
// waited for on status byte 28 bit 5 up to its wait time; the outcome of the wait does not
// change the result. The dia, epi and aux shutters replace these bodies.
#pragma once

#include "client/accessory_framework/scope_accessory_impl.h"
#include "client/root/wait_times.h"

template <class I, const IID* piid, const GUID* plibid, EnumAccessory kType, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class IShutterAccessoryImpl : public IScopeAccessoryImpl<I, piid, plibid, kType, wMajor, wMinor, tihclass> {
public:
    IShutterAccessoryImpl() : IShutterAccessoryImpl(Items()) {}
    // A class whose IsOpened states have texts of their own hands them in.
    explicit IShutterAccessoryImpl(const ParamEnumItem* items)
        : m_IsOpened(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("IsOpened", 203, 0x18000), items)
    {
    }

    HRESULT Open() override { return static_cast<I*>(this)->put__IsOpened(StatusTrue); }
    HRESULT Close() override { return static_cast<I*>(this)->put__IsOpened(StatusFalse); }

    HRESULT get_IsOpened(VARIANT* pVal) override { return GetParamProperty(m_IsOpened, pVal); }
    HRESULT put_IsOpened(VARIANT newVal) override { return PutParamProperty(m_IsOpened, newVal); }
    HRESULT get__IsOpened(EnumStatus* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        *pVal = EnumStatus(m_IsOpened.StoredValue().lVal);
        return S_OK;
    }
    HRESULT put__IsOpened(EnumStatus v) override
    {
        if constexpr (kType != AccessoryFiberIlluminator) {
            if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
            return this->ReportError(v == StatusFalse || v == StatusTrue ? S_OK : E_INVALIDARG, "");
        } else {
            const int argument = v == StatusFalse ? 1 : v == StatusTrue ? 2 : 0;
            char text[32];
            std::snprintf(text, sizeof text, "21B9,%d,0,0", argument);
            DWORD tick = 0;
            HRESULT hr = this->SendCommand(text, &tick);
            if (hr != S_OK) return this->ReportError(hr, "");
            LONG recipe = -1;
            if (this->QueryLong("RECIPE:", &recipe) == S_OK && recipe == 0) WaitForShutter(v);
            this->SetLastCommandTick(tick);
            m_IsOpened.StoreReportedValue(LONG(v));
            m_IsOpened.FireParameterValueChanged();
            return this->ReportError(S_OK, "");
        }
    }

protected:
    CKolParMemTypedEnum<EnumStatus> m_IsOpened;

private:
    static const ParamEnumItem* Items()
    {
        static const ParamEnumItem items[] = {
            {-1, "Status Unknown"}, {0, "Shutter is close"}, {1, "Shutter is open"}, {-1, nullptr}};
        return items;
    }

    // Polls status byte 28 every millisecond until bit 5 shows `v`, a read fails or the wait
    // time has passed.
    void WaitForShutter(EnumStatus v)
    {
        const DWORD limit = v == StatusTrue ? GetLumetraOpenWaitTime() : GetLumetraCloseWaitTime();
        const DWORD start = kavroqx::AccessoryTicks();
        for (;;) {
            LONG status = 0;
            if (this->QueryLong("STL:28", &status) != S_OK) return;
            if (((status >> 5) & 1) == LONG(v)) return;
            if (int32_t(kavroqx::AccessoryTicks() - start) >= int32_t(limit)) return;
            kavroqx::AccessorySleep(1);
        }
    }
};
