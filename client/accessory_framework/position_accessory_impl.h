// IPositionAccessoryImpl: Position with the absolute and relative moves of the accessories
// that move to a number (X, Y and Z drives, piezo Z drive, TIRF, focus hold). MoveAbsolute
// always goes through the class's own put__Position; the template's bodies send
// "21<code>,<v>,0,0" and "22<code>,<d>,0,0" where the unit has a code, and otherwise only
// clear the tick.
#pragma once

#include "client/accessory_framework/accessory_text.h"
#include "client/accessory_framework/scope_accessory_impl.h"

namespace kavroqx {

// Unit codes of the template's absolute and relative moves, 0 where it has none.
constexpr int PositionAbsoluteCode(EnumAccessory type)
{
    return type == AccessoryTIRF ? 0xA8 : type == AccessoryPiezoZDrive ? 0xAC : 0;
}
constexpr int PositionRelativeCode(EnumAccessory type)
{
    return type == AccessoryTIRF ? 0xA8 : type == AccessoryPiezoZDrive ? 0xAC : type == AccessoryLyra ? 0xAF : 0;
}

}  // namespace kavroqx

template <class I, const IID* piid, const GUID* plibid, EnumAccessory kType, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class IPositionAccessoryImpl : public IScopeAccessoryImpl<I, piid, plibid, kType, wMajor, wMinor, tihclass> {
    static constexpr int kAbsolute = kavroqx::PositionAbsoluteCode(kType);
    static constexpr int kRelative = kavroqx::PositionRelativeCode(kType);

public:
    IPositionAccessoryImpl()
        : m_Position(this->OwnerDispatch(), kavroqx::AccessoryDescriptor("Position", 203, 0x18000),
                     {1, -999999, 999999, 1})
    {
    }

    // Through the object's own interface, so a class's put__Position runs.
    HRESULT MoveAbsolute(LONG pos) override
    {
        I* self = static_cast<I*>(this);
        return this->ReportError(self->put__Position(pos), "");
    }

    HRESULT MoveRelative(LONG pos) override
    {
        if constexpr (kRelative == 0) {
            if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
            this->SetLastCommandTick(0);
            return this->ReportError(S_OK, "");
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "22%02X,%d,0,0", unsigned(kRelative), int(pos));
            return this->RunCommand(text, [] {});
        }
    }

    HRESULT get_Position(VARIANT* pVal) override { return GetParamProperty(m_Position, pVal); }
    HRESULT put_Position(VARIANT newVal) override { return PutParamProperty(m_Position, newVal); }
    HRESULT get__Position(LONG* pVal) override { return this->StoredLong(m_Position, pVal); }
    HRESULT put__Position(LONG newVal) override
    {
        auto store = [&] {
            m_Position.StoreReportedValue(newVal);
            m_Position.FireParameterValueChanged();
        };
        if constexpr (kAbsolute == 0) {
            if (!this->HasDevice()) return this->ReportError(kavroqx::kErrorNoDevice, "");
            this->SetLastCommandTick(0);
            store();
            return this->ReportError(S_OK, "");
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "21%02X,%d,0,0", unsigned(kAbsolute), int(newVal));
            return this->RunCommand(text, store);
        }
    }

protected:
    // A position status text: Position, then Value, take `position` where it is new, unless the
    // text is older than the last own command (then that member and the rest keep theirs).
    void TakePositionText(LONG position, int32_t tick)
    {
        for (auto* member : {&m_Position, &this->m_Value}) {
            if (position == member->StoredValue().lVal) continue;
            if (kavroqx::IsStaleStatusText(this->LastCommandTick(), tick)) return;
            this->SetLastCommandTick(0);
            member->StoreReportedValue(position);
            member->FireParameterValueChanged();
        }
    }
    // A move the controller finished within its command: both members show the target now.
    void TakeFinishedMove(LONG target, DWORD tick)
    {
        this->SetLastCommandTick(tick);
        for (auto* member : {&m_Position, &this->m_Value}) {
            member->StoreReportedValue(target);
            member->FireParameterValueChanged();
        }
    }

    CKolParMemRange<LONG, VT_I4> m_Position;
};
