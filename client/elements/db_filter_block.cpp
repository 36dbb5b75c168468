/*
 * Connects a filter block entry to the shared element code and applies records to it. A record's
 * position is handled first, then its name, and the name only where the entry may be modified.
 */
#include "client/elements/db_filter_block.h"

HRESULT CDbFilterBlock::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_IDbFilterBlock ? S_OK : S_FALSE;
}

HRESULT CDbFilterBlock::ReportError(HRESULT hr, const char* text)
{
    return ReportLinkError(hr, text, CLSID_DbFilterBlock, IID_IDbFilterBlock);
}

HRESULT CDbFilterBlock::CheckDevice() { return CheckDeviceCopy(); }

HRESULT CDbFilterBlock::GetElementCode(LONG& code)
{
    // The code is held in the object, so this needs no device and cannot fail.
    code = m_lCode;
    return S_OK;
}

HRESULT CDbFilterBlock::get_Position(LONG* pVal)
{
    // Unlike a condenser entry, no cassette is searched: the position is reported as -1 every
    // time.
    if (!pVal) return ReportError(E_POINTER, "");
    *pVal = -1;
    return S_OK;
}

// The cassette write needs a unit, which only a mounted block gets.
HRESULT CDbFilterBlock::put_Position(LONG newVal) { return ReportError(SetMountedCode(m_lCode, newVal), ""); }

// Position 0 sets no position; a failed position write stops before the name.
HRESULT CDbFilterBlock::put_Data(ElementData newVal)
{
    if (newVal.ElementPosition != 0) {
        const HRESULT hr = put_Position(newVal.ElementPosition);
        if (FAILED(hr)) return hr;
    }
    LONG canModify = 0;
    HRESULT hr = get_CanModify(&canModify);
    if (FAILED(hr)) return ReportError(hr, "");
    // An entry that cannot be modified keeps its name, and the call still succeeds.
    if (!canModify) return ReportError(S_OK, "");
    return ReportError(put_Name(newVal.ElementName), "");
}

HRESULT CDbFilterBlock::put_FilterBlockData(FilterBlockData newVal) { return put_Data(newVal.Element); }
