// IFilterBlockImpl: what the mounted and the database filter block share: the composition
// read with "FLC" and the block's number (its position when mounted, its code in the
// database), the writes of a custom block's parts, and the base's copies of the link.
#pragma once

#include "client/elements/filter_block_base.h"

template <class Link>
class IFilterBlockImpl : public CFilterBlockBase, public Link {
public:
    HRESULT put__LockCookie(BSTR newVal) override
    {
        if (SUCCEEDED(Link::put__LockCookie(newVal))) SetLinkCopies(this->LockCookie());
        return S_OK;
    }
    HRESULT put__Device(IDevice* newVal) override
    {
        if (SUCCEEDED(Link::put__Device(newVal))) SetDeviceCopy(newVal);
        return S_OK;
    }

    HRESULT get_Composition(CompositionData* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        kavroqx::Composition c;
        const HRESULT hr = ReadComposition(CompositionNumber(), c);
        *p = CompositionData{c.excitation, c.dichroicMirror, c.barrier};
        return this->ReportError(hr, "");
    }

    HRESULT put_Composition(CompositionData newVal) override
    {
        LONG code = -1;
        const HRESULT hr = GetElementCode(code);
        if (FAILED(hr)) return this->ReportError(hr, "");
        return this->ReportError(WriteComposition(code, newVal), "");
    }

    HRESULT get_ExcitationFilterCode(LONG* p) override { return GetPart(p, &kavroqx::Composition::excitation); }
    HRESULT get_DichroicMirrorCode(LONG* p) override { return GetPart(p, &kavroqx::Composition::dichroicMirror); }
    HRESULT get_BarrierFilterCode(LONG* p) override { return GetPart(p, &kavroqx::Composition::barrier); }
    HRESULT put_ExcitationFilterCode(LONG v) override { return PutPart(kavroqx::FilterPart::Excitation, v); }
    HRESULT put_DichroicMirrorCode(LONG v) override { return PutPart(kavroqx::FilterPart::DichroicMirror, v); }
    HRESULT put_BarrierFilterCode(LONG v) override { return PutPart(kavroqx::FilterPart::Barrier, v); }

    HRESULT get_FilterBlockData(FilterBlockData* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        HRESULT hr = this->get_Data(&p->Element);
        if (SUCCEEDED(hr)) hr = get_Composition(&p->Composition);
        return this->ReportError(hr, "");
    }

    // The element's own code and its composition decide the kind.
    HRESULT get_FilterType(EnumFilterType* p) override
    {
        if (!p) return this->ReportError(E_POINTER, "");
        *p = FilterUnknown;
        kavroqx::Composition c;
        HRESULT hr = ReadComposition(CompositionNumber(), c);
        if (FAILED(hr)) return this->ReportError(hr, "");
        LONG code = -1;
        hr = GetElementCode(code);
        if (FAILED(hr)) return this->ReportError(hr, "");
        *p = kavroqx::FilterTypeOf(code, c);
        return this->ReportError(S_OK, "");
    }

    HRESULT get_SupportFirmVersion(BSTR* p) override { return Link::get_SupportFirmVersion(p); }

protected:
    // The mounted block's position or the database block's code.
    virtual LONG CompositionNumber() = 0;
    // The code mounted at the block's position, or the database block's code.
    virtual HRESULT GetElementCode(LONG& code) = 0;

private:
    HRESULT GetPart(LONG* p, LONG kavroqx::Composition::*part)
    {
        if (!p) return this->ReportError(E_POINTER, "");
        kavroqx::Composition c;
        const HRESULT hr = ReadComposition(CompositionNumber(), c);
        *p = c.*part;
        return this->ReportError(hr, "");
    }

    HRESULT PutPart(kavroqx::FilterPart part, LONG value)
    {
        LONG code = -1;
        HRESULT hr = GetElementCode(code);
        if (FAILED(hr)) return this->ReportError(hr, "");
        if (code < 300 || code > 309) return this->ReportError(HRESULT(0xE0000515), "");
        return this->ReportError(WritePart(part, code, value), "");
    }
};
