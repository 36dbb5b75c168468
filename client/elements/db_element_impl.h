// IDbElementImpl: an entry of the controller's optical-element database, one code of one
// element kind. The code is fixed when the entry's list builds it; positions are always asked
// of the controller.
#pragma once

#include "client/elements/element_base_impl.h"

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

protected:
    static constexpr LONG kPositions = Positions;
    LONG m_lCode = 0;
};
