// IDbElementImpl: an entry of the controller's optical-element database, one code of one
// element kind. The code is fixed when the entry's list builds it; positions are always asked
// of the controller.
#pragma once

#include <string>
#include <vector>

#include "client/elements/element_base_impl.h"
#include "client/elements/element_impl.h"

template <class I, const IID* piid, char C1, char C2, LONG Positions>
class IDbElementImpl : public IElementBaseImpl<I, piid, C1, C2> {
public:
    // The entry's list numbers its items with their codes.
    void SetIndex(int code) { m_lCode = code; }

    HRESULT get_Code(LONG* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        *p = m_lCode;
        return this->ReportError(S_OK, "");
    }

    HRESULT get_Data(ElementData* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        HRESULT hr = this->get_Position(&p->ElementPosition);
        if (SUCCEEDED(hr)) hr = this->get_Name(&p->ElementName);
        return this->ReportError(hr, "");
    }

    // Renames a custom entry; a catalogue entry stays as it is. The position is not applied.
    HRESULT put_Data(ElementData d) override
    {
        LONG canModify = 0;
        HRESULT hr = this->get_CanModify(&canModify);
        if (FAILED(hr)) return this->ReportError(hr, "");
        if (!canModify) return this->ReportError(S_OK, "");
        return this->ReportError(this->put_Name(d.ElementName), "");
    }

protected:
    static constexpr LONG kPositions = Positions;

    // Puts this entry's code at turret position `pos` ("19"/"11" with the device code) and
    // writes the whole setting back; a position outside the turret changes nothing. Results
    // go back as they are, without error information.
    HRESULT WriteTurretPosition(LONG pos, const char* preset)
    {
        LONG code = -1;
        HRESULT hr = this->get_Code(&code);
        if (FAILED(hr)) return hr;
        hr = this->CheckDevice();
        if (FAILED(hr)) return hr;
        std::string reply;
        hr = this->Query(std::string("19") + C1 + C2, reply, preset);
        if (FAILED(hr)) return hr;
        std::vector<LONG> codes = kavroqx::ReadTurretCodes(reply, kPositions);
        if (pos >= 1 && pos <= kPositions) codes[size_t(pos - 1)] = code;
        std::string command = std::string("11") + C1 + C2;
        for (LONG value : codes) command += "," + std::to_string(value);
        return this->Send(command, nullptr);
    }
    LONG m_lCode = 0;
};
