// ITurretAccessoryImpl: Position and the one-step moves of the accessories that bring an
// element into the light path by position number. The light path drive, condenser cassette
// and both filter wheels send "21<code>,<v>,0,0" and "22<code>,±1,0,0"; the nosepiece and the
// filter block cassette have no code here (their classes replace all six methods).
#pragma once

#include <optional>

#include "client/accessory_framework/scope_accessory_impl.h"

namespace kavroqx {

// The turret's unit code, 0 where the template has none.
constexpr int TurretDeviceCode(EnumAccessory type)
{
    switch (type) {
    case AccessoryLightPathDrive: return 0xA9;
    case AccessoryCondenserCassette: return 0xA2;
    case AccessoryBarrierFilterWheel: return 0xA6;
    case AccessoryExcitationFilterWheel: return 0xA5;
    default: return 0;
    }
}

}  // namespace kavroqx

template <class I, const IID* piid, const GUID* plibid, EnumAccessory kType, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class ITurretAccessoryImpl : public IScopeAccessoryImpl<I, piid, plibid, kType, wMajor, wMinor, tihclass> {
    using Base = IScopeAccessoryImpl<I, piid, plibid, kType, wMajor, wMinor, tihclass>;
    static constexpr int kCode = kavroqx::TurretDeviceCode(kType);

public:
    ITurretAccessoryImpl()
        : m_Position(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("Position", 203, 0x18000), {1, 1, 8, 1})
    {
    }

    HRESULT Forward() override { return Step(1); }
    HRESULT Reverse() override { return Step(-1); }

    HRESULT get_Position(VARIANT* pVal) override { return GetParamProperty(m_Position, pVal); }
    HRESULT put_Position(VARIANT newVal) override { return PutParamProperty(m_Position, newVal); }
    HRESULT get__Position(LONG* pVal) override { return this->StoredLong(m_Position, pVal); }
    HRESULT put__Position(LONG newVal) override
    {
        auto store = [&] {
            m_Position.StoreReportedValue(newVal);
            m_Position.FireParameterValueChanged();
        };
        if constexpr (kCode == 0) {
            if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
            this->SetLastCommandTick(0);
            store();
            return this->ReportError(S_OK, "");
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "21%02X,%d,0,0", unsigned(kCode), int(newVal));
            return this->RunCommand(text, store);
        }
    }

protected:
    // A range read from the controller: each bound it gives is its limit and bounds Value and
    // Position; a resolution it gives is Resolution.
    void TakeRange(std::optional<LONG> lower, std::optional<LONG> upper, std::optional<LONG> resolution)
    {
        if (lower) {
            this->m_LowerLimit.StoreReportedValue(*lower);
            this->m_Value.SetLower(*lower);
            m_Position.SetLower(*lower);
        }
        if (upper) {
            this->m_UpperLimit.StoreReportedValue(*upper);
            this->m_Value.SetUpper(*upper);
            m_Position.SetUpper(*upper);
        }
        if (resolution) this->m_Resolution.StoreReportedValue(*resolution);
    }

    CKolParMemRange<LONG, VT_I4> m_Position;

private:
    HRESULT Step(int direction)
    {
        if constexpr (kCode == 0) {
            if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
            this->SetLastCommandTick(0);
            return this->ReportError(S_OK, "");
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "22%02X,%d,0,0", unsigned(kCode), direction);
            return this->RunCommand(text, [] {});
        }
    }
};
