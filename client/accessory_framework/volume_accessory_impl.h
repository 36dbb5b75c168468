// IVolumeAccessoryImpl: the dia lamp's switch (B5) and voltage steps (B6). It keeps two ticks
// of its own: the step tick (Increase, Decrease) and the switch tick (put__IsOn), which the
// lamp's status handling compares with the voltage and switch texts. get__IsOn always asks
// the controller ("STS:03-27").
#pragma once

#include "client/accessory_framework/scope_accessory_impl.h"

// Steps and switching call SendCommand directly instead of RunCommand, so they leave the base's
// last-command tick alone. With separate ticks, a voltage step does not make a switch text look
// stale, nor the reverse.
template <class I, const IID* piid, const GUID* plibid, EnumAccessory kType, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class IVolumeAccessoryImpl : public IScopeAccessoryImpl<I, piid, plibid, kType, wMajor, wMinor, tihclass> {
public:
    IVolumeAccessoryImpl()
        : m_IsOn(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("IsOn", 203, 0x18000), Items())
    {
    }

    HRESULT Increase() override { return Step(1); }
    HRESULT Decrease() override { return Step(-1); }
    // Goes through the interface, so a put__IsOn overridden in the class is the one that runs.
    HRESULT On() override { return static_cast<I*>(this)->put__IsOn(StatusTrue); }
    HRESULT Off() override { return static_cast<I*>(this)->put__IsOn(StatusFalse); }

    HRESULT get_IsOn(VARIANT* pVal) override { return GetParamProperty(m_IsOn, pVal); }
    HRESULT put_IsOn(VARIANT newVal) override { return PutParamProperty(m_IsOn, newVal); }
    // Leaves m_IsOn as it is, and writes *pVal only for an answer of 0 or 1; any other answer
    // becomes kErrorBadResponse.
    HRESULT get__IsOn(EnumStatus* pVal) override
    {
        if (!pVal) return this->ReportError(E_POINTER, "");
        LONG answer = 0;
        HRESULT hr = this->QueryLong("STS:03-27", &answer);
        if (hr == S_OK) {
            if (answer == 0 || answer == 1) *pVal = EnumStatus(answer);
            else hr = kavroqx::kErrorBadResponse;
        }
        return this->ReportError(hr, "");
    }
    HRESULT put__IsOn(EnumStatus v) override
    {
        char text[32];
        // Only StatusTrue switches on; every other value is sent as 0.
        std::snprintf(text, sizeof text, "21B5,%d,0,0", v == StatusTrue ? 1 : 0);
        DWORD tick = 0;
        HRESULT hr = this->SendCommand(text, &tick);
        // Tick and member change only on exactly S_OK, so a refused command leaves the shown state
        // and the staleness check as they were.
        if (hr == S_OK) {
            m_dwSwitchTick.store(tick);
            m_IsOn.StoreReportedValue(LONG(v));
            m_IsOn.FireParameterValueChanged();
        }
        return this->ReportError(hr, "");
    }

    DWORD StepTick() const { return m_dwStepTick.load(); }
    void SetStepTick(DWORD tick) { m_dwStepTick.store(tick); }
    DWORD SwitchTick() const { return m_dwSwitchTick.load(); }
    void SetSwitchTick(DWORD tick) { m_dwSwitchTick.store(tick); }

protected:
    CKolParMemTypedEnum<EnumStatus> m_IsOn;
    // Zero means no pending command, as IsStaleStatusText reads it.
    std::atomic<DWORD> m_dwStepTick{0};
    std::atomic<DWORD> m_dwSwitchTick{0};

private:
    static const ParamEnumItem* Items()
    {
        // The null text marks the end of the list; -1 cannot, since "Status Unknown" uses it as
        // well.
        static const ParamEnumItem items[] = {
            {-1, "Status Unknown"}, {0, "Lamp is Off"}, {1, "Lamp is On"}, {-1, nullptr}};
        return items;
    }

    // Stores no value, because the command is relative and its reply carries no resulting voltage;
    // only the step tick is stamped.
    HRESULT Step(int direction)
    {
        DWORD tick = 0;
        HRESULT hr = this->SendCommand(direction > 0 ? "22B6,1,0,0" : "22B6,-1,0,0", &tick);
        if (hr == S_OK) m_dwStepTick.store(tick);
        return this->ReportError(hr, "");
    }
};
