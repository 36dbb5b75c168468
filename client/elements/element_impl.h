// IElementImpl: an element mounted at one position of a turret. It keeps only its position
// and reads the code mounted there from the controller's turret list ("19" and the device
// code) every time; writing a code writes the whole list back ("11" and the device code).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "client/elements/element_base_impl.h"
#include "platform/text/c_numbers.h"
#include "platform/text/comma_fields.h"

namespace kavroqx {

// Positions of the turret an element interface belongs to.
inline LONG TurretSizeOf(const IID& iid)
{
    if (iid == IID_IBarrierFilter || iid == IID_IExcitationFilter) return 8;
    if (iid == IID_ICondenser) return 5;
    if (iid == IID_IObjective || iid == IID_IFilterBlock) return 6;
    return 1;
}

// The turret's code list: a reply with fewer values repeats its last one, extra values are
// ignored.
inline std::vector<LONG> ReadTurretCodes(const std::string& reply, LONG size)
{
    std::vector<LONG> codes;
    for (const std::string& field : kp::text::FirstCommaFields(reply, size_t(std::max<LONG>(size, 0))))
        codes.push_back(LONG(kp::text::ReadCLong(field, 10)));
    return codes;
}

inline constexpr const char* kTurretPreset = "1,1,1,1";

}  // namespace kavroqx

template <class I, const IID* piid, char C1, char C2>
class IElementImpl : public IElementBaseImpl<I, piid, C1, C2> {
public:
    // Only the collection sets a position; an element made alone stands for none.
    void SetIndex(int position) { m_lPosition = position; }

    HRESULT get_Position(LONG* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        *p = m_lPosition;
        return this->ReportError(S_OK, "");
    }

    HRESULT get_Data(ElementData* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        HRESULT hr = get_Position(&p->ElementPosition);
        if (SUCCEEDED(hr)) hr = this->get_Name(&p->ElementName);
        return this->ReportError(hr, "");
    }

    HRESULT get_Code(LONG* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        *p = -1;
        HRESULT hr = this->CheckDevice();
        if (FAILED(hr)) return this->ReportError(hr, "");
        std::string reply;
        hr = this->Query(TurretText("19"), reply, kavroqx::kTurretPreset);
        if (FAILED(hr)) return this->ReportError(hr, "");
        const std::vector<LONG> codes = kavroqx::ReadTurretCodes(reply, m_lTurretSize);
        if (m_lPosition >= 1 && m_lPosition <= m_lTurretSize) *p = codes[size_t(m_lPosition - 1)];
        return this->ReportError(S_OK, "");
    }

    HRESULT put_Code(LONG code) override
    {
        if (code < 0 || code > 309) return this->ReportError(kavroqx::kElementBadCode, "");
        HRESULT hr = this->CheckDevice();
        if (FAILED(hr)) return this->ReportError(hr, "");
        std::string reply;
        hr = this->Query(TurretText("19"), reply, kavroqx::kTurretPreset);
        if (FAILED(hr)) return this->ReportError(hr, "");
        std::vector<LONG> codes = kavroqx::ReadTurretCodes(reply, m_lTurretSize);
        if (m_lPosition >= 1 && m_lPosition <= m_lTurretSize) codes[size_t(m_lPosition - 1)] = code;
        std::string command = TurretText("11");
        for (LONG value : codes) command += "," + std::to_string(value);
        hr = this->Send(command, nullptr);
        if (FAILED(hr)) return this->ReportError(hr, "");
        return this->ReportError(this->SendStatus("DEVICE DRIVE: ELEMENT INFO CHANGED"), "");
    }

protected:
    static std::string TurretText(const char* head) { return std::string(head) + C1 + C2; }

    LONG m_lPosition = 0;
    const LONG m_lTurretSize = kavroqx::TurretSizeOf(*piid);
};
