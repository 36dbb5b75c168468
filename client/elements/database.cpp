/*
 * Passes the database's cookie and device on to its items and asks the device for preset counts.
 * Each setter first lets the base link take the new value, reads it back from there, then walks
 * the member lists through their COM item pointers. Both hold m_fanOutLock for the whole walk and
 * return early when the value is unchanged. The device walk ends at the first failure and reports
 * it; the cookie walk ignores what the items answer.
 */
#include "client/elements/database.h"

#include "platform/base/bstr.h"

namespace {

// Every item of `list` (1 to `count`, a fixed range) gets the device; false at the first item
// that cannot be had or refuses it, with `*hr` holding that failure.
template <class List, class ItemItf>
bool GiveDevice(List& list, LONG count, IDevice* device, HRESULT* hr)
{
    // Collection indexes start at 1, so the last one is `count` itself: for the condensers the
    // walk runs from 1 to 309.
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ItemItf> item;
        *hr = list.get_Item(i, &item);
        // The setter runs only on an item that was fetched, and its result replaces the fetch
        // result, so the single check below covers both failures.
        if (SUCCEEDED(*hr)) *hr = item->put__Device(device);
        if (FAILED(*hr)) return false;
    }
    return true;
}

// Every element item of `list` gets the cookie; refusals are ignored.
template <class List, class ItemItf>
void GiveCookie(List& list, const std::string& cookie)
{
    LONG count = 0;
    if (FAILED(list.get_Count(&count))) return;
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ItemItf> item;
        // A failed fetch ends the walk of this list only; the caller still goes on to the next
        // list.
        if (FAILED(list.get_Item(i, &item))) return;
        // Each item gets its own string, which stays owned by this loop and is freed right after
        // the call, as COM requires for an input BSTR.
        BSTR text = kp::bstr::FromUtf8(cookie);
        item->put__LockCookie(text);
        ::SysFreeString(text);
    }
}

}  // namespace

CDatabase::CDatabase() = default;
CDatabase::~CDatabase() = default;

HRESULT CDatabase::ReportError(HRESULT hr, const char* text)
{
    return ReportLinkError(hr, text ? text : "", CLSID_Database, IID_IDatabase);
}

HRESULT CDatabase::put__LockCookie(BSTR newVal)
{
    std::lock_guard guard(m_fanOutLock);
    // The comparison is made on the UTF-8 text, so a different BSTR with the same characters
    // counts as unchanged and starts no fan-out.
    if (kp::bstr::ToUtf8(newVal) == LockCookie()) return S_OK;
    const HRESULT hr = IDeviceLinkImpl::put__LockCookie(newVal);
    if (SUCCEEDED(hr)) {
        // Read back only after the base has accepted it, so all six element lists get the same
        // stored text.
        const std::string cookie = LockCookie();
        GiveCookie<CDbCondensers, IDbCondenser>(m_condensers, cookie);
        GiveCookie<CDbExcitationFilters, IDbExcitationFilter>(m_excitationFilters, cookie);
        GiveCookie<CDbBarrierFilters, IDbBarrierFilter>(m_barrierFilters, cookie);
        GiveCookie<CDbFilterBlocks, IDbFilterBlock>(m_filterBlocks, cookie);
        GiveCookie<CDbObjectives, IDbObjective>(m_objectives, cookie);
        GiveCookie<CDbDichroicMirrors, IDbDichroicMirror>(m_dichroicMirrors, cookie);
    }
    return ReportError(hr, "");
}

HRESULT CDatabase::put__Device(IDevice* newVal)
{
    std::lock_guard guard(m_fanOutLock);
    // Compares interface pointers, not COM identity: another interface pointer to the same object
    // counts as a new device.
    if (BoundDevice().p == newVal) return S_OK;
    HRESULT hr = IDeviceLinkImpl::put__Device(newVal);
    if (SUCCEEDED(hr)) {
        // This reference keeps the device alive during the walk. The && chain below stops at the
        // first list that fails, so later lists are not visited and `hr` keeps that failure for
        // the report.
        CComPtr<IDevice> device = BoundDevice();
        (void)(GiveDevice<CDbCondensers, IDbCondenser>(m_condensers, CDbCondensers::kCount, device, &hr) &&
               GiveDevice<CDbExcitationFilters, IDbExcitationFilter>(m_excitationFilters, CDbExcitationFilters::kCount,
                                                                     device, &hr) &&
               GiveDevice<CDbBarrierFilters, IDbBarrierFilter>(m_barrierFilters, CDbBarrierFilters::kCount, device, &hr) &&
               GiveDevice<CDbFilterBlocks, IDbFilterBlock>(m_filterBlocks, CDbFilterBlocks::kCount, device, &hr) &&
               GiveDevice<CDbObjectives, IDbObjective>(m_objectives, CDbObjectives::kCount, device, &hr) &&
               GiveDevice<CDbObjectiveTypes, IDbObjectiveType>(m_types, CDbObjectiveTypes::kCount, device, &hr) &&
               GiveDevice<CDbObjectiveModels, IDbObjectiveModel>(m_models, CDbObjectiveModels::kCount, device, &hr) &&
               GiveDevice<CDbObjectiveMagnifications, IDbObjectiveMagnification>(
                   m_magnifications, CDbObjectiveMagnifications::kCount, device, &hr) &&
               GiveDevice<CDbObjectiveLyras, IDbObjectiveLyra>(m_lyras, CDbObjectiveLyras::kCount, device, &hr) &&
               GiveDevice<CDbObjectiveWDTypes, IDbObjectiveWDType>(m_wdTypes, CDbObjectiveWDTypes::kCount, device, &hr) &&
               GiveDevice<CDbObjectiveUsages, IDbObjectiveUsage>(m_usages, CDbObjectiveUsages::kCount, device, &hr) &&
               GiveDevice<CDbDichroicMirrors, IDbDichroicMirror>(m_dichroicMirrors, CDbDichroicMirrors::kCount, device,
                                                                 &hr));
    }
    return ReportError(hr, "");
}

HRESULT CDatabase::PresetCount(const char* query, LONG preset, LONG* pVal)
{
    if (!pVal) return ReportError(E_POINTER, "");
    CComPtr<IDevice> device = BoundDevice();
    // Checked before the preset is stored, so without a device the caller gets an error and
    // `*pVal` is left untouched.
    if (!device) return ReportError(HRESULT(0xE00004B9), "");
    *pVal = preset;
    BSTR cookie = kp::bstr::FromUtf8(LockCookie());
    BSTR text = kp::bstr::FromUtf8(query);
    // `*pVal` already holds the preset here, so a call that writes nothing leaves that value. The
    // result is kept until both strings are freed and goes back without passing through
    // ReportError.
    const HRESULT hr = device->GetLongData(cookie, text, pVal);
    ::SysFreeString(text);
    ::SysFreeString(cookie);
    return hr;
}
