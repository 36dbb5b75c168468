// CDbFilterEntry: what the excitation filter, barrier filter and dichroic mirror entries of
// the database share. Their position is the first filter-code entry (1 to Positions) whose
// composition uses their code; the filter entries write their wheel's setting, the mirror
// has no position to write.
#pragma once

#include "client/elements/db_element_impl.h"
#include "client/elements/filter_block_base.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"

namespace kavroqx {

// Tells a CDbFilterEntry instantiation which of a composition's three codes to compare with its
// own, and whether a position write sends anything.
enum class CompositionPart { Excitation, DichroicMirror, Barrier };

}  // namespace kavroqx

// Two bases each hold link state: IDbElementImpl has the cookie and device, and CFilterBlockBase
// has copies, which CheckDevice tests. The two setters below must keep them in step.
template <class T, class I, const IID* piid, const CLSID* pclsid, char C1, char C2, LONG Positions,
          kavroqx::CompositionPart Part>
class CDbFilterEntry : public ISupportErrorInfo,
                       public CFilterBlockBase,
                       public IDbElementImpl<I, piid, C1, C2, Positions>,
                       public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<T, pclsid> {
public:
    using Link = IDbElementImpl<I, piid, C1, C2, Positions>;

    BEGIN_COM_MAP(CDbFilterEntry)
        COM_INTERFACE_ENTRY(I)
        COM_INTERFACE_ENTRY2(IDispatch, I)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    HRESULT FinalConstruct() { return S_OK; }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }
    HRESULT ReportError(HRESULT hr, const char* text) override { return this->ReportLinkError(hr, text, *pclsid, *piid); }
    HRESULT CheckDevice() override { return CheckDeviceCopy(); }

    HRESULT put__LockCookie(BSTR newVal) override
    {
        // The copy takes the cookie the link now holds, and only once the link has accepted it; a
        // refused value leaves the copy as it was.
        if (SUCCEEDED(Link::put__LockCookie(newVal))) SetLinkCopies(this->LockCookie());
        return S_OK;
    }
    HRESULT put__Device(IDevice* newVal) override
    {
        if (SUCCEEDED(Link::put__Device(newVal))) SetDeviceCopy(newVal);
        return S_OK;
    }

    HRESULT get_Position(LONG* p) override
    {
        if (!p) return ReportError(E_POINTER, "");
        *p = -1;
        HRESULT hr = CheckDevice();
        // Stops at the first match, since setting *p ends the loop. With code 12 used by entries 2
        // and 5, i = 2 sets *p to 2 and entry 5 is not read. A device check other than S_OK skips
        // the loop, leaving -1.
        for (LONG i = 1; i <= Positions && hr == S_OK && *p == -1; ++i) {
            kavroqx::Composition composition;
            const HRESULT read = ReadComposition(i, composition);
            // A bad position rules out this entry alone; any other failure ends the search and is
            // reported.
            if (read == kavroqx::kElementBadPosition) continue;
            if (FAILED(read)) {
                hr = read;
                break;
            }
            const LONG code = PartOf(composition);
            // A negative code means no match, so an entry whose own code is -1 cannot match a
            // composition part that is also -1.
            if (code >= 0 && code == this->m_lCode) *p = i;
        }
        return ReportError(hr, "");
    }

    HRESULT put_Position(LONG newVal) override
    {
        // Part is fixed at compile time: a mirror accepts the write and sends nothing.
        if constexpr (Part == kavroqx::CompositionPart::DichroicMirror) {
            return S_OK;
        } else {
            return this->WriteTurretPosition(newVal, "1,1,1,1,1,1,1,1");
        }
    }

private:
    static LONG PartOf(const kavroqx::Composition& composition)
    {
        switch (Part) {
        case kavroqx::CompositionPart::Excitation: return composition.excitation;
        case kavroqx::CompositionPart::DichroicMirror: return composition.dichroicMirror;
        default: return composition.barrier;
        }
    }
};
