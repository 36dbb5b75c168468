/*
 * Implements a COM parameter: a typed value with an optional range or list of named values,
 * display texts and change events. Writes pass from put_Value through StoreSteps (parse, convert,
 * check) to StoreValue, which keeps the value here or sends it to the owner's property; reads pass
 * through LoadValue the same way. Two locks share the work: m_lock covers whole operations and
 * m_csValue covers m_varValue alone, so the owner can report values during an operation. Events
 * raised while the thread holds a parameter lock are queued until its last one is released.
 */
#include "client/param/param_impl.h"

#include <cstring>
#include <utility>
#include <vector>

#include "client/param/param_display.h"
#include "client/param/param_error.h"
#include "idl/KavroQx.h"
#include "platform/base/bstr.h"
#include "platform/base/text.h"
#include "platform/com/automation/number_parse.h"
#include "platform/com/runtime/class_activation.h"

// The parameters answer IDispatch from these descriptions: keep them in every module that
// links the parameter code.
[[gnu::used]] static const void* const kParamDescriptions[] = {&kp::idl::KolParam2Lib, &kp::idl::QXSCOPELib};

namespace {

constexpr LCID kLocale = 0x400;
// Answered when a catch-all in get_Value, StoreSteps or get_Text stops a C++ exception, which must
// not cross the COM boundary.
constexpr HRESULT kStoreException = HRESULT(0x80040205u);
constexpr DISPID kValueChanged = 1;
constexpr DISPID kInfoChanged = 2;

// A null text gives a null BSTR, so optional descriptor fields can be passed without a check.
BSTR NewBstr(const char* utf8) { return utf8 ? kp::bstr::FromUtf8(utf8) : nullptr; }
BSTR NewBstr(const std::string& utf8) { return kp::bstr::FromUtf8(utf8); }

// Bytes of a VARIANT's value that carry it, for the plain types.
size_t ValueBytes(VARTYPE vt)
{
    // A union narrower than 8 bytes may keep leftovers of an earlier value in its upper bytes, so
    // comparing too many bytes would make equal values differ. The default covers the 8-byte
    // numbers, dates, currency and pointers.
    switch (vt) {
    case VT_EMPTY: case VT_NULL: return 0;
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: case VT_ERROR: return 4;
    default: return 8;
    }
}

// Same type and same value bits; texts by their characters (a null text is never equal).
bool SameValue(const VARIANT& a, const VARIANT& b)
{
    // No conversion is tried: 5 as VT_I2 and 5 as VT_I4 count as different, and put_Value then
    // goes through the full store.
    if (a.vt != b.vt) return false;
    if (a.vt == VT_BSTR) {
        if (!a.bstrVal || !b.bstrVal) return false;
        UINT n = SysStringLen(a.bstrVal);
        return n == SysStringLen(b.bstrVal) && std::memcmp(a.bstrVal, b.bstrVal, n * sizeof(OLECHAR)) == 0;
    }
    // A DECIMAL fills the whole VARIANT and its first two bytes lie under vt, so the comparison
    // starts behind them and covers 14 of the 16 bytes. The scale is part of it: 1.0 and 1.00
    // differ.
    if (a.vt == VT_DECIMAL) {
        return std::memcmp(reinterpret_cast<const BYTE*>(&a) + 2, reinterpret_cast<const BYTE*>(&b) + 2,
                           sizeof(DECIMAL) - 2) == 0;
    }
    // Bits are compared, not numbers: a NaN equals the same NaN, while 0.0 and -0.0 differ.
    return std::memcmp(&a.llVal, &b.llVal, ValueBytes(a.vt)) == 0;
}

// The plain value types a parameter may take as its data type.
bool IsPlainType(LONG vt)
{
    // Takes the full LONG a client sent, before put_DataType narrows it to VARTYPE. 0x10003 would
    // narrow to 3 (VT_I4) but is refused here, as are array and by-reference types.
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

// The types a range object exists for.
bool HasRangeObject(VARTYPE vt)
{
    // Lets CreateRangeImpl tell a failed allocation from a type that has no range object, since
    // NewRangeObject gives null for both.
    switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_R4: case VT_R8: return true;
    default: return false;
    }
}

VARIANT_BOOL Bool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

CKolParamImpl::CKolParamImpl(IDispatch* pOwner, const ParamDescriptor& desc, const VARIANT& value,
                             IKolParameterRange* range)
{
    m_critsec.Init();
    // VariantCopy clears its destination first, so the member must be a valid empty VARIANT before
    // the copy.
    VariantInit(&m_varValue);
    VariantCopy(&m_varValue, &value);
    m_dwFlags = desc.flags;
    m_bstrUnit = NewBstr(desc.unit);
    m_dOffset = desc.offset;
    m_dScale = desc.scale;
    if (desc.format) m_strFormat = desc.format;
    m_pOwner = pOwner;
    m_dispidRaw = desc.dispid;
    m_bstrName = NewBstr(desc.name);
    m_bstrDescription = NewBstr(desc.description);
    // The passed range is not owned. It is remembered a second time in m_pEmbeddedRange so that
    // DropRange can tell it from a range made by CreateRangeImpl and leave it undeleted. Its type
    // is recorded so that a later request for the same type keeps it.
    if (range) {
        m_pRange = range;
        m_pEmbeddedRange = range;
        m_vtRange = range->GetVarType();
    }
}

CKolParamImpl::~CKolParamImpl()
{
    SysFreeString(m_bstrDescription);
    m_spParent.Release();
    SysFreeString(m_bstrName);
    m_strFormat.clear();
    m_pEnumSet.Release();
    DropRange();
    SysFreeString(m_bstrUnit);
    VariantClear(&m_varValue);
}

// ---- locks and events ----

namespace {

// Per thread: how many parameter locks it holds, and the events raised meanwhile.
thread_local int t_locksHeld = 0;
// In the order raised, for all parameters the thread touches. The entries hold no reference, so a
// parameter must stay alive until the thread's outermost unlock.
thread_local std::vector<std::pair<CKolParamImpl*, DISPID>> t_pending;

}  // namespace

void CKolParamImpl::LockWrite()
{
    // The count goes up only once the lock is held, and it counts nested locks too: after two
    // nested write locks, the first unlock leaves 1 and fires nothing.
    m_lock.WriteLock();
    ++t_locksHeld;
}

void CKolParamImpl::LockRead()
{
    m_lock.ReadLock();
    ++t_locksHeld;
}

void CKolParamImpl::UnlockWrite()
{
    // The lock is released before the queue is emptied, so a sink can call back into this
    // parameter, even to write it, without meeting a lock of its own thread.
    m_lock.WriteUnlock();
    if (--t_locksHeld == 0) FirePending();
}

void CKolParamImpl::UnlockRead()
{
    m_lock.ReadUnlock();
    if (--t_locksHeld == 0) FirePending();
}

void CKolParamImpl::FirePending()
{
    // Sinks may raise further events; they are queued only while a lock is taken again.
    while (!t_pending.empty()) {
        std::vector<std::pair<CKolParamImpl*, DISPID>> events;
        // The batch is moved out first because a sink may take and release a parameter lock, which
        // runs this method again inside the loop. The inner run then finds only the new events and
        // cannot disturb the vector being walked.
        events.swap(t_pending);
        for (const auto& [param, dispid] : events) param->Fire(dispid);
    }
}

void CKolParamImpl::FireParameterValueChanged() { FireOrQueue(kValueChanged); }
void CKolParamImpl::FireParameterInfoChanged() { FireOrQueue(kInfoChanged); }

void CKolParamImpl::FireOrQueue(DISPID dispid)
{
    // The count covers the locks of every parameter on this thread, so an event of an unlocked
    // parameter also waits while another one is locked.
    if (t_locksHeld == 0) {
        Fire(dispid);
        return;
    }
    t_pending.emplace_back(this, dispid);
}

void CKolParamImpl::Fire(DISPID dispid)
{
    // The number of slots is read once, so a sink connected beyond them during the firing is first
    // called at the next event.
    int slots = m_vec.GetSize();
    for (int i = 0; i < slots; ++i) {
        // The reference is taken under the object lock, so a sink disconnected by another thread
        // meanwhile stays alive through its call. The call is made after Unlock, so a slow sink
        // does not block connecting.
        Lock();
        IUnknown* unknown = m_vec.GetAt(i);
        if (unknown) unknown->AddRef();
        Unlock();
        if (!unknown) continue;
        // The connection point stored the sink's IKolParameterEvents, a dispatch interface.
        IDispatch* sink = static_cast<IDispatch*>(unknown);
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        // The sink's answer is dropped: a failing sink does not keep the later ones from being
        // called.
        sink->Invoke(dispid, IID_NULL, kLocale, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
        VariantClear(&result);
        sink->Release();
    }
}

VARTYPE CKolParamImpl::ValueType() const
{
    std::lock_guard<std::recursive_mutex> guard(m_csValue);
    return m_varValue.vt;
}

// ---- the owner's paths ----

void CKolParamImpl::StoreReportedValue(LONG value)
{
    // Takes the value mutex but not the parameter lock. The owner can therefore report a value
    // from any thread while put_Value holds the write lock and waits in the owner's Invoke. No
    // event is raised here; that is left to the caller.
    std::lock_guard<std::recursive_mutex> guard(m_csValue);
    // An earlier text or object must be released before its type is overwritten; a value that is
    // already VT_I4 needs no clearing.
    if (m_varValue.vt != VT_I4) {
        VariantClear(&m_varValue);
        m_varValue.vt = VT_I4;
    }
    m_varValue.lVal = value;
}

void CKolParamImpl::StoreReportedValue(double value)
{
    std::lock_guard<std::recursive_mutex> guard(m_csValue);
    if (m_varValue.vt != VT_R8) {
        VariantClear(&m_varValue);
        m_varValue.vt = VT_R8;
    }
    m_varValue.dblVal = value;
}

void CKolParamImpl::StoreReportedValue(const VARIANT& value)
{
    // Takes over the type with the value, so the parameter's data type can change here without a
    // check against its limits or its fixed flag.
    std::lock_guard<std::recursive_mutex> guard(m_csValue);
    VariantCopy(&m_varValue, &value);
}

CComVariant CKolParamImpl::StoredValue()
{
    // Answers a copy of the stored value without asking the owner, even for a read-through
    // parameter.
    std::lock_guard<std::recursive_mutex> guard(m_csValue);
    return CComVariant(m_varValue);
}

HRESULT CKolParamImpl::InvokeOwner(WORD flags, DISPPARAMS* params, VARIANT* result)
{
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr = m_pOwner->Invoke(m_dispidRaw, IID_NULL, kLocale, flags, params, result, &info, &argErr);
    if (hr == DISP_E_EXCEPTION) {
        // An Invoke server may postpone filling in the texts; they must be fetched before they are
        // used.
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        // The owner's own error code and texts replace the general DISP_E_EXCEPTION. With an scode
        // that is not negative, nothing is published and DISP_E_EXCEPTION goes back to the caller.
        if (info.scode < 0) {
            CComPtr<ICreateErrorInfo> create;
            if (SUCCEEDED(CreateErrorInfo(&create))) {
                create->SetGUID(IID_IKolParameter);
                create->SetSource(info.bstrSource);
                create->SetDescription(info.bstrDescription);
                create->SetHelpFile(info.bstrHelpFile);
                create->SetHelpContext(info.dwHelpContext);
                CComPtr<IErrorInfo> error;
                if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error))))
                    SetErrorInfo(0, error);
            }
            hr = info.scode;
        }
    }
    // The caller of Invoke owns these texts. Null is accepted, so they can be freed when no
    // exception was reported.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return hr;
}

HRESULT CKolParamImpl::StoreValue(const VARIANT& value)
{
    // Without an owner or the write-through flag the value is kept here. Otherwise m_varValue is
    // not touched by this method: the owner's property has to report the value back.
    if (!m_pOwner || !(m_dwFlags & PARAM_WRITE_THROUGH)) {
        std::lock_guard<std::recursive_mutex> guard(m_csValue);
        HRESULT hr = VariantCopy(&m_varValue, &value);
        return FAILED(hr) ? ReportParamError(hr) : S_OK;
    }
    // The owner's raw property sends the command and stores the value itself.
    VARIANT arg = value;
    // Automation requires the new value of a property put to be a named argument with this id.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    // Objects, arrays and by-reference values are sent as a reference put, plain values as an
    // ordinary put. The argument is a shallow copy and is not cleared, as the caller still owns
    // its contents.
    bool byRef = value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH || (value.vt & (VT_ARRAY | VT_BYREF));
    return InvokeOwner(byRef ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, &params, nullptr);
}

HRESULT CKolParamImpl::LoadValue(VARIANT* value)
{
    // The destination must already be an initialised VARIANT, as VariantCopy clears it first.
    if (!m_pOwner || !(m_dwFlags & PARAM_READ_THROUGH)) {
        std::lock_guard<std::recursive_mutex> guard(m_csValue);
        return VariantCopy(value, &m_varValue);
    }
    DISPPARAMS none{};
    HRESULT hr = InvokeOwner(DISPATCH_PROPERTYGET, &none, value);
    // Taken after the owner's call, so the owner can report a value meanwhile. It is needed
    // although callers hold the read lock: several readers may be here at once, and each writes
    // m_varValue below.
    std::lock_guard<std::recursive_mutex> guard(m_csValue);
    // A failed read still hands out the last stored value together with the failure code; get_Text
    // relies on this to show a text.
    if (FAILED(hr)) {
        VariantClear(value);
        VariantCopy(value, &m_varValue);
        return hr;
    }
    VariantCopy(&m_varValue, value);
    return hr;
}

// ---- value ----

HRESULT CKolParamImpl::get_Value(VARIANT* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    // An out parameter may arrive with random contents, which LoadValue's copy would otherwise try
    // to free.
    VariantInit(pVal);
    try {
        ReadGuard read(*this);
        return LoadValue(pVal);
    } catch (...) {
        return ReportParamError(kStoreException);
    }
}

HRESULT CKolParamImpl::put_Value(VARIANT newVal)
{
    CComVariant value;
    HRESULT hr = VariantCopy(&value, &newVal);
    if (FAILED(hr)) return ReportParamError(hr);
    {
        // This block must end before the write lock is taken: a writer waits for all readers, so a
        // thread still reading would wait for itself.
        ReadGuard read(*this);
        std::lock_guard<std::recursive_mutex> guard(m_csValue);
        // A repeated value ends here with S_OK: no checks, no command to the owner and no events.
        // The type counts as well, so the text 5 written over the number 5 is stored again.
        if (SameValue(value, m_varValue)) return S_OK;
    }
    VARTYPE before, after;
    {
        // The types before and after are read under the same write lock as the store, so another
        // client's write cannot be mistaken for a type change by this one.
        WriteGuard write(*this);
        before = ValueType();
        hr = StoreSteps(value);
        after = ValueType();
    }
    // Success codes other than S_OK also count as stored. The write lock is gone by now, so events
    // go out at once unless the thread holds another parameter lock; the type change is announced
    // before the value.
    if (hr >= 0) {
        if (before != after) FireParameterInfoChanged();
        FireParameterValueChanged();
    }
    return hr;
}

HRESULT CKolParamImpl::StoreSteps(VARIANT& value)
{
    // The caller must hold the write lock. The value is reworked in place and stored, and no event
    // is raised, which is why the enumeration setters call this method and not put_Value.
    if (m_dwFlags & PARAM_READ_ONLY) return ReportParamError(KOLPARAM_E_READONLY);
    try {
        VARTYPE type = ValueType();
        bool fixed = m_dwFlags & PARAM_TYPE_FIXED;
        // Text is first read as a client would type it, with unit, scale and names. With the list
        // of CameraPort, Left is looked up as a name. A text that cannot be parsed stays a text
        // and is left to the next steps to convert or refuse.
        if ((Kind() == PARAM_KIND_ENUM || fixed) && value.vt == VT_BSTR && type != VT_BSTR) {
            CComVariant parsed;
            if (SUCCEEDED(ParseText(value.bstrVal, &parsed))) VariantCopy(&value, &parsed);
        }
        if (fixed && type != VT_EMPTY && value.vt != type) {
            VARIANT source = value;
            // Both types hold the same 32-bit integer, so changing the label is enough. It is done
            // on a shallow copy, leaving the caller's value as it was.
            if (source.vt == VT_INT) source.vt = VT_I4;
            CComVariant converted;
            HRESULT hr = VariantChangeType(&converted, &source, 0, type);
            if (FAILED(hr)) return ReportParamError(hr);
            VariantCopy(&value, &converted);
        }
        HRESULT check = S_OK;
        switch (Kind()) {
        case PARAM_KIND_RANGE:
            if (!m_pRange) return ReportParamError(KOLPARAM_E_NOTNUMERIC);
            // The range receives the value by address, so what is stored afterwards is the value
            // as the range left it. The index is not wanted here.
            check = m_pRange->Validate(&value, nullptr);
            if (FAILED(check)) return ReportParamError(check);
            break;
        case PARAM_KIND_ENUM: {
            if (!m_pEnumSet) return ReportParamError(KOLPARAM_E_EMPTYSET);
            // The lookup writes back into the same variable, so the list's answer is what gets
            // stored.
            HRESULT hr = m_pEnumSet->FindValue(value, &value);
            if (FAILED(hr)) return ReportParamError(hr);
            break;
        }
        case PARAM_KIND_NONE:
            break;
        default:
            return ReportParamError(KOLPARAM_E_LIMITATIONTYPE);
        }
        HRESULT hr = StoreValue(value);
        if (FAILED(hr)) return hr;
        // Answers the range's success code rather than plain S_OK, so the caller of put_Value can
        // see it. It stays S_OK for the other kinds.
        return check;
    } catch (...) {
        return ReportParamError(kStoreException);
    }
}

HRESULT CKolParamImpl::ResetParameter()
{
    WriteGuard write(*this);
    // Refused only when every bit of the mask is set. With some of them set, the reset goes on and
    // skips just the locked parts.
    if ((m_dwFlags & PARAM_LOCK_ALL) == PARAM_LOCK_ALL) return ReportParamError(KOLPARAM_E_READONLY);
    if (!(m_dwFlags & PARAM_LOCK_TYPE)) m_dwFlags &= ~DWORD(PARAM_TYPE_FIXED);
    if (!(m_dwFlags & PARAM_LOCK_UNIT)) {
        m_dwFlags &= ~DWORD(PARAM_UNIT_OPTION);
        SysFreeString(m_bstrUnit);
        m_bstrUnit = nullptr;
    }
    // The kind bits and the objects behind them are dropped together, since other methods choose
    // by Kind() and then use the matching object.
    if (!(m_dwFlags & PARAM_LOCK_KIND)) {
        m_dwFlags &= ~DWORD(PARAM_KIND_MASK);
        DropRange();
        m_pEnumSet.Release();
    }
    // Scale 0 switches the display transformation off, so values are shown as they are.
    if (!(m_dwFlags & PARAM_LOCK_DISPLAY)) m_dScale = m_dOffset = 0.0;
    if (!(m_dwFlags & PARAM_READ_ONLY)) {
        std::lock_guard<std::recursive_mutex> guard(m_csValue);
        // The value becomes VT_EMPTY here only; the owner is not told.
        VariantClear(&m_varValue);
    }
    m_strFormat.clear();
    FireParameterInfoChanged();
    FireParameterValueChanged();
    return S_OK;
}

// ---- data type and limitation ----

HRESULT CKolParamImpl::get_DataType(LONG* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = ValueType();
    return S_OK;
}

HRESULT CKolParamImpl::put_DataType(LONG newVal)
{
    WriteGuard write(*this);
    if (Kind() == PARAM_KIND_ENUM) return ReportParamError(KOLPARAM_E_LIMITATIONTYPE);
    if (m_dwFlags & PARAM_LOCK_TYPE) return ReportParamError(KOLPARAM_E_READONLY);
    // Checked before the reset, so a refused type leaves the parameter unchanged.
    if (!IsPlainType(newVal)) return ReportParamError(DISP_E_BADVARTYPE);
    ResetParameter();
    if (newVal != VT_EMPTY) {
        {
            std::lock_guard<std::recursive_mutex> guard(m_csValue);
            VariantClear(&m_varValue);
            // The new type starts with all-zero contents: the number 0, a null text or a null
            // object.
            std::memset(&m_varValue, 0, sizeof m_varValue);
            m_varValue.vt = VARTYPE(newVal);
        }
        put_IsDataTypeFixed(VARIANT_TRUE);
    }
    // Queued events are not merged. For a type other than VT_EMPTY, ResetParameter queues two,
    // put_IsDataTypeFixed one and these lines two, so a sink gets five calls after the outermost
    // unlock.
    FireParameterInfoChanged();
    FireParameterValueChanged();
    return S_OK;
}

HRESULT CKolParamImpl::get_LimitationType(LONG* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = LONG(Kind());
    return S_OK;
}

HRESULT CKolParamImpl::put_LimitationType(LONG newVal)
{
    WriteGuard write(*this);
    // Asking for the present kind succeeds even when the kind is locked, and raises no event.
    if (newVal == LONG(Kind())) return S_OK;
    if (m_dwFlags & PARAM_LOCK_KIND) return ReportParamError(KOLPARAM_E_READONLY);
    // SetKind prepares the objects and refuses unknown kinds; the kind bits change only after it
    // succeeded, so newVal is known to fit the mask.
    HRESULT hr = SetKind(newVal);
    if (FAILED(hr)) return hr;
    m_dwFlags = (m_dwFlags & ~DWORD(PARAM_KIND_MASK)) | DWORD(newVal);
    FireParameterInfoChanged();
    return S_OK;
}

HRESULT CKolParamImpl::SetKind(LONG kind)
{
    switch (kind) {
    case PARAM_KIND_NONE:
        DropRange();
        m_pEnumSet.Release();
        return S_OK;
    case PARAM_KIND_RANGE: {
        VARTYPE type = ValueType();
        if (!IsNumericParamType(type)) return ReportParamError(KOLPARAM_E_NOTNUMERIC);
        m_pEnumSet.Release();
        HRESULT hr = CreateRangeImpl(type);
        if (FAILED(hr)) return hr;
        // The range object was made for exactly this type, so later values must be converted to it
        // before they are checked.
        m_dwFlags |= PARAM_TYPE_FIXED;
        return S_OK;
    }
    case PARAM_KIND_ENUM: {
        // The list is made in a local pointer first: if that fails, the present range and list
        // stay in use.
        CComPtr<IKolParamEnumList> list;
        HRESULT hr = CoCreateInstance(CLSID_KolParamEnumList, nullptr, CLSCTX_ALL, IID_IKolParamEnumList,
                                      reinterpret_cast<void**>(&list));
        if (FAILED(hr)) return ReportParamError(hr);
        m_pEnumSet = list;
        DropRange();
        // Without the fixed flag StoreSteps hands a value that is not text to the list in its own
        // type instead of converting it first.
        m_dwFlags &= ~DWORD(PARAM_TYPE_FIXED);
        return S_OK;
    }
    default:
        return ReportParamError(KOLPARAM_E_LIMITATIONTYPE);
    }
}

HRESULT CKolParamImpl::CreateRangeImpl(VARTYPE vt)
{
    // The same type keeps the present range with its bounds, including one passed to the
    // constructor.
    if (vt == m_vtRange) return S_OK;
    DropRange();
    m_vtRange = vt;
    m_pRange = NewRangeObject(vt);
    // A type without a range object is no error here: m_pRange stays null and the methods that
    // need it answer KOLPARAM_E_NOTNUMERIC.
    if (!m_pRange && HasRangeObject(vt)) {
        // Reset so that a later request for this type tries again instead of being taken as done
        // by the first test.
        m_vtRange = 0;
        return ReportParamError(E_OUTOFMEMORY);
    }
    return S_OK;
}

void CKolParamImpl::DropRange()
{
    // A range passed to the constructor belongs to someone else; deleting null does nothing.
    if (m_pRange != m_pEmbeddedRange) delete m_pRange;
    m_pRange = nullptr;
    m_vtRange = 0;
}

void CKolParamImpl::DetachRange()
{
    // Forgets the range passed to the constructor without calling or deleting it; a range made by
    // CreateRangeImpl stays in use.
    if (m_pRange == m_pEmbeddedRange) {
        m_pRange = nullptr;
        m_vtRange = 0;
    }
    m_pEmbeddedRange = nullptr;
}

HRESULT CKolParamImpl::get_IsDataTypeFixed(VARIANT_BOOL* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = Bool(m_dwFlags & PARAM_TYPE_FIXED);
    return S_OK;
}

HRESULT CKolParamImpl::put_IsDataTypeFixed(VARIANT_BOOL newVal)
{
    WriteGuard write(*this);
    if (Kind() == PARAM_KIND_ENUM) return ReportParamError(KOLPARAM_E_LIMITATIONTYPE);
    // The lowest bit decides: VARIANT_TRUE (-1) and 1 both set the flag, while 0 and 2 clear it.
    if (newVal & 1) m_dwFlags |= PARAM_TYPE_FIXED;
    else m_dwFlags &= ~DWORD(PARAM_TYPE_FIXED);
    FireParameterInfoChanged();
    return S_OK;
}

HRESULT CKolParamImpl::get_IsReadOnly(VARIANT_BOOL* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = Bool(m_dwFlags & PARAM_READ_ONLY);
    return S_OK;
}

HRESULT CKolParamImpl::put_IsReadOnly(VARIANT_BOOL newVal)
{
    WriteGuard write(*this);
    // The flag stops StoreSteps and keeps ResetParameter from clearing the value; unit, bounds and
    // display have lock bits of their own.
    if (newVal & 1) m_dwFlags |= PARAM_READ_ONLY;
    else m_dwFlags &= ~DWORD(PARAM_READ_ONLY);
    FireParameterInfoChanged();
    return S_OK;
}

// ---- texts ----

HRESULT CKolParamImpl::ParseText(BSTR text, VARIANT* value)
{
    // The caller holds a parameter lock and passes an empty VARIANT, which is filled without being
    // cleared. The text may be null and is then treated as empty.
    std::u16string t = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
    if (HasUnit()) {
        // Everything from the first occurrence of the unit on is cut off: with the unit um, "12.5
        // um" becomes "12.5 ".
        size_t at = t.find(m_bstrUnit);
        if (at != std::u16string::npos) t.resize(at);
    }
    if (Kind() == PARAM_KIND_ENUM) {
        if (!m_pEnumSet) return ReportParamError(KOLPARAM_E_EMPTYSET);
        CComBSTR name(int(t.size()), t.c_str());
        HRESULT hr = m_pEnumSet->NameToValue(name, value);
        return FAILED(hr) ? ReportParamError(hr) : S_OK;
    }
    VARTYPE type = ValueType();
    bool fixed = m_dwFlags & PARAM_TYPE_FIXED;
    // A parameter without a fixed type tries a number first and falls back to text; a fixed type
    // that is not numeric goes straight to text, which StoreSteps converts.
    if (IsNumericParamType(type) || !fixed) {
        NUMPARSE parse{};
        // Must not exceed the size of the digits buffer below.
        parse.cDig = 32;
        parse.dwInFlags = NUMPRS_STD;
        BYTE digits[32];
        HRESULT hr = VarParseNumFromStr(t.c_str(), 0, 0, &parse, digits);
        if (SUCCEEDED(hr)) {
            // VT_INT and VT_UINT are made as their 32-bit twins.
            VARTYPE target = type == VT_INT ? VARTYPE(VT_I4) : type == VT_UINT ? VARTYPE(VT_UI4) : type;
            if (m_dScale != 0.0) {
                VARIANT number;
                VariantInit(&number);
                hr = VarNumFromParseNum(&parse, digits, VTBIT_R8, &number);
                if (FAILED(hr)) return ReportParamError(hr);
                // Undoes the display transformation. With scale 0.5 and offset 10, the text 12
                // gives (12 - 10) / 0.5 = 4, and 4 is shown as 4 x 0.5 + 10 = 12. It is done in
                // double, before any rounding to an integer type.
                number.dblVal = (number.dblVal - m_dOffset) / m_dScale;
                if (!fixed) {
                    *value = number;
                    return S_OK;
                }
                hr = VariantChangeType(value, &number, 0, target);
            } else {
                // A fixed type allows only its own bit, for VT_I4 1 << 3 = 8; otherwise the call
                // picks a type from the wider mask.
                hr = VarNumFromParseNum(&parse, digits, fixed ? (1u << target) : 0x3F407Cu, value);
            }
            if (FAILED(hr)) return ReportParamError(hr);
            // The twin type has the same bits, so only the label goes back to the parameter's own
            // type.
            if (fixed && (type == VT_INT || type == VT_UINT)) value->vt = type;
            return S_OK;
        }
        if (fixed) return ReportParamError(hr);
    }
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocStringLen(t.c_str(), UINT(t.size()));
    return S_OK;
}

HRESULT CKolParamImpl::MakeText(const VARIANT& value, std::string& text)
{
    text.clear();
    if (Kind() == PARAM_KIND_ENUM) {
        if (!m_pEnumSet) return ReportParamError(KOLPARAM_E_EMPTYSET);
        CComBSTR name;
        HRESULT hr = m_pEnumSet->ValueToName(value, &name);
        if (FAILED(hr)) return ReportParamError(hr);
        text = kp::text::ToUtf8(name.m_str);
    }
    // Also reached by an enumerated value whose name is empty: it is then shown like a plain
    // value.
    if (text.empty()) {
        CComVariant shown;
        ApplyDisplayTransform(value, m_dScale, m_dOffset, &shown);
        CComVariant increment;
        const VARIANT* step = nullptr;
        // The increment is fetched only where DisplayText would use it: for a VT_R8 value without
        // a format.
        if (Kind() == PARAM_KIND_RANGE && m_pRange && shown.vt == VT_R8 && m_strFormat.empty()) {
            CComVariant raw;
            if (SUCCEEDED(m_pRange->GetIncrement(&raw))) {
                // The step goes through the same transformation as the value, so the decimals fit
                // the shown scale: increment 1 with scale 0.01 and offset 0 gives 0.01.
                ApplyDisplayTransform(raw, m_dScale, m_dOffset, &increment);
                step = &increment;
            }
        }
        text = DisplayText(shown, m_strFormat, step);
    }
    if (HasUnit()) text += " " + kp::text::ToUtf8(m_bstrUnit);
    return S_OK;
}

HRESULT CKolParamImpl::get_Text(BSTR* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = nullptr;
    try {
        ReadGuard read(*this);
        CComVariant value;
        // A failed read is not the end: the text is made from the last stored value and the
        // failure code is returned along with it.
        HRESULT loaded = LoadValue(&value);
        std::string text;
        HRESULT hr = MakeText(value, text);
        if (FAILED(hr)) return hr;
        *pVal = NewBstr(text);
        return loaded;
    } catch (...) {
        return ReportParamError(kStoreException);
    }
}

HRESULT CKolParamImpl::put_Text(BSTR newVal)
{
    CComVariant value;
    {
        // The read lock ends with this block, because put_Value needs the write lock. The parsed
        // value is already free of scale and unit.
        ReadGuard read(*this);
        HRESULT hr = ParseText(newVal, &value);
        if (FAILED(hr)) return hr;
    }
    return put_Value(value);
}

HRESULT CKolParamImpl::TextToValue(BSTR text, VARIANT* value)
{
    if (!value) return ReportParamError(E_POINTER);
    VariantInit(value);
    ReadGuard read(*this);
    CComVariant parsed;
    HRESULT hr = ParseText(text, &parsed);
    if (FAILED(hr)) return hr;
    HRESULT check = S_OK;
    if (Kind() == PARAM_KIND_RANGE) {
        if (!m_pRange) return ReportParamError(KOLPARAM_E_NOTNUMERIC);
        // The text is checked as a write would check it, but nothing is stored and no event is
        // raised.
        check = m_pRange->Validate(&parsed, nullptr);
        if (FAILED(check)) return ReportParamError(check);
    }
    *value = parsed;
    // The contents now belong to the caller; marking the local as empty keeps its destructor from
    // freeing a text that was handed out.
    parsed.vt = VT_EMPTY;
    return check;
}

HRESULT CKolParamImpl::ValueToText(VARIANT value, BSTR* text)
{
    if (!text) return ReportParamError(E_POINTER);
    *text = nullptr;
    ReadGuard read(*this);
    CComVariant copy(value);
    VARTYPE type = ValueType();
    if (Kind() != PARAM_KIND_ENUM && type != VT_EMPTY && copy.vt != type) {
        CComVariant converted;
        HRESULT hr = VariantChangeType(&converted, &copy, 0, type);
        if (FAILED(hr)) return ReportParamError(hr);
        copy = converted;
    }
    HRESULT check = S_OK;
    if (Kind() == PARAM_KIND_RANGE && m_pRange) {
        check = m_pRange->Validate(&copy, nullptr);
        // A value outside the range is reported but still shown: the caller gets both the text and
        // the failure code.
        if (FAILED(check)) ReportParamError(check);
    }
    std::string shown;
    HRESULT hr = MakeText(copy, shown);
    if (FAILED(hr)) return hr;
    *text = NewBstr(shown);
    return check;
}

// ---- unit and display ----

HRESULT CKolParamImpl::get_Unit(BSTR* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    ReadGuard read(*this);
    *pVal = m_bstrUnit ? SysAllocStringLen(m_bstrUnit, SysStringLen(m_bstrUnit)) : nullptr;
    return S_OK;
}

HRESULT CKolParamImpl::put_Unit(BSTR newVal)
{
    WriteGuard write(*this);
    // The lock protects an existing unit; a parameter without one can still be given its first.
    if (HasUnit() && (m_dwFlags & PARAM_LOCK_UNIT)) return ReportParamError(KOLPARAM_E_READONLY);
    // The copy is made before the old unit is freed, so a failed allocation leaves the old one in
    // place. Null removes the unit.
    BSTR unit = newVal ? SysAllocStringLen(newVal, SysStringLen(newVal)) : nullptr;
    if (newVal && !unit) return ReportParamError(E_OUTOFMEMORY);
    SysFreeString(m_bstrUnit);
    m_bstrUnit = unit;
    m_dwFlags &= ~DWORD(PARAM_UNIT_OPTION);
    FireParameterInfoChanged();
    return S_OK;
}

HRESULT CKolParamImpl::get_UnitOption(VARIANT_BOOL* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = Bool(m_dwFlags & PARAM_UNIT_OPTION);
    return S_OK;
}

HRESULT CKolParamImpl::put_UnitOption(VARIANT_BOOL newVal)
{
    WriteGuard write(*this);
    if (m_dwFlags & PARAM_LOCK_UNIT) return ReportParamError(KOLPARAM_E_READONLY);
    if (!HasUnit()) return ReportParamError(KOLPARAM_E_NOUNIT);
    // Only VARIANT_TRUE itself sets this flag; any other value, 1 included, clears it.
    if (newVal == VARIANT_TRUE) m_dwFlags |= PARAM_UNIT_OPTION;
    else m_dwFlags &= ~DWORD(PARAM_UNIT_OPTION);
    FireParameterInfoChanged();
    return S_OK;
}

void CKolParamImpl::NormaliseDisplay()
{
    // Scale 0 means no transformation, which would also ignore the offset. Setting offset 5 at
    // scale 0 therefore makes the scale 1, and 3 is shown as 8; putting the offset back to 0
    // without a format returns the scale to 0.
    if (m_dScale == 1.0 && m_dOffset == 0.0 && m_strFormat.empty()) m_dScale = 0.0;
    else if (m_dScale == 0.0) m_dScale = 1.0;
}

HRESULT CKolParamImpl::get_Scale(double* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = m_dScale;
    return S_OK;
}

HRESULT CKolParamImpl::put_Scale(double newVal)
{
    WriteGuard write(*this);
    if (m_dwFlags & PARAM_LOCK_DISPLAY) return ReportParamError(KOLPARAM_E_READONLY);
    m_dScale = newVal;
    NormaliseDisplay();
    FireParameterInfoChanged();
    return S_OK;
}

HRESULT CKolParamImpl::get_Offset(double* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = m_dOffset;
    return S_OK;
}

HRESULT CKolParamImpl::put_Offset(double newVal)
{
    WriteGuard write(*this);
    if (m_dwFlags & PARAM_LOCK_DISPLAY) return ReportParamError(KOLPARAM_E_READONLY);
    m_dOffset = newVal;
    NormaliseDisplay();
    FireParameterInfoChanged();
    return S_OK;
}

HRESULT CKolParamImpl::get_Format(BSTR* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    ReadGuard read(*this);
    *pVal = m_strFormat.empty() ? nullptr : NewBstr(m_strFormat);
    return S_OK;
}

HRESULT CKolParamImpl::put_Format(BSTR newVal)
{
    WriteGuard write(*this);
    if (m_dwFlags & PARAM_LOCK_FORMAT) return ReportParamError(KOLPARAM_E_READONLY);
    std::string format = newVal ? kp::text::ToUtf8(std::u16string_view(newVal, SysStringLen(newVal))) : std::string();
    // The format is handed to the formatter with one double: nothing else may be in it.
    if (!format.empty() && !IsDoubleFormat(format)) return ReportParamError(E_INVALIDARG);
    m_strFormat = format;
    // A format set at scale 0 makes the scale 1, so numeric values are turned into VT_R8, the type
    // DisplayText applies a format to.
    NormaliseDisplay();
    FireParameterInfoChanged();
    return S_OK;
}

// ---- range ----

HRESULT CKolParamImpl::GetBound(VARIANT* pVal, HRESULT (IKolParameterRange::*get)(VARIANT*))
{
    if (!pVal) return ReportParamError(E_POINTER);
    VariantInit(pVal);
    ReadGuard read(*this);
    // Having no range is not an error: the caller gets S_FALSE and an empty value.
    if (Kind() != PARAM_KIND_RANGE) return S_FALSE;
    if (!m_pRange) return ReportParamError(KOLPARAM_E_NOTNUMERIC);
    HRESULT hr = (m_pRange->*get)(pVal);
    return FAILED(hr) ? ReportParamError(hr) : hr;
}

HRESULT CKolParamImpl::PutBound(const VARIANT& value, DWORD lockBit,
                                HRESULT (IKolParameterRange::*put)(const VARIANT&))
{
    WriteGuard write(*this);
    if (m_dwFlags & lockBit) return ReportParamError(KOLPARAM_E_READONLY);
    // Setting a bound turns the parameter into a range. A numeric data type is kept; otherwise the
    // bound gives the type, and put_DataType resets the parameter. An empty parameter given a
    // VT_R8 bound becomes a fixed VT_R8 range with value 0.
    if (Kind() != PARAM_KIND_RANGE) {
        VARTYPE type = ValueType();
        bool numeric = IsNumericParamType(type);
        // A type without a range object is refused before anything changes.
        if (!HasRangeObject(numeric ? type : value.vt)) return ReportParamError(KOLPARAM_E_NOTNUMERIC);
        HRESULT hr = numeric ? S_OK : put_DataType(value.vt);
        if (FAILED(hr)) return hr;
        hr = put_LimitationType(PARAM_KIND_RANGE);
        if (FAILED(hr)) return hr;
    }
    if (!m_pRange) return ReportParamError(KOLPARAM_E_NOTNUMERIC);
    VARIANT source = value;
    if (source.vt == VT_INT) source.vt = VT_I4;
    HRESULT hr = (m_pRange->*put)(source);
    if (FAILED(hr)) return ReportParamError(hr);
    FireParameterInfoChanged();
    return S_OK;
}

HRESULT CKolParamImpl::get_LowerBound(VARIANT* pVal) { return GetBound(pVal, &IKolParameterRange::GetLowerBound); }
HRESULT CKolParamImpl::get_UpperBound(VARIANT* pVal) { return GetBound(pVal, &IKolParameterRange::GetUpperBound); }
HRESULT CKolParamImpl::get_Increment(VARIANT* pVal) { return GetBound(pVal, &IKolParameterRange::GetIncrement); }

HRESULT CKolParamImpl::put_LowerBound(VARIANT newVal)
{
    return PutBound(newVal, PARAM_LOCK_LOWER, &IKolParameterRange::PutLowerBound);
}

HRESULT CKolParamImpl::put_UpperBound(VARIANT newVal)
{
    return PutBound(newVal, PARAM_LOCK_UPPER, &IKolParameterRange::PutUpperBound);
}

HRESULT CKolParamImpl::put_Increment(VARIANT newVal)
{
    return PutBound(newVal, PARAM_LOCK_INCREMENT, &IKolParameterRange::PutIncrement);
}

// ---- enumeration ----

void CKolParamImpl::InitEnumeration(const ParamEnumItem* items)
{
    if (!items) return;
    // The pointer's address is passed to CoCreateInstance below, which would overwrite a held list
    // without releasing it.
    m_pEnumSet.Release();
    CoCreateInstance(CLSID_KolParamEnumList, nullptr, CLSCTX_ALL, IID_IKolParamEnumList,
                     reinterpret_cast<void**>(&m_pEnumSet));
    const ParamEnumItem* item = items;
    // The loop stops on the entry without a name, and item still points to it afterwards. Its
    // value is the initial one: kParamEnumDSCPolarity ends with 1, so that parameter starts as
    // Positive Polarity.
    for (; item->name; ++item) {
        if (m_pEnumSet) m_pEnumSet->AddItem(CComVariant(int(item->value)), CComBSTR(item->name));
    }
    std::lock_guard<std::recursive_mutex> guard(m_csValue);
    VariantClear(&m_varValue);
    m_varValue.vt = VT_I4;
    m_varValue.lVal = item->value;
}

HRESULT CKolParamImpl::get_EnumerationSet(IKolParamEnumList** pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = nullptr;
    ReadGuard read(*this);
    if (Kind() != PARAM_KIND_ENUM) return ReportParamError(KOLPARAM_E_LIMITATIONTYPE);
    if (!m_pEnumSet) return ReportParamError(KOLPARAM_E_EMPTYSET);
    // The client gets a copy, so its changes do not reach the list this parameter checks against.
    HRESULT hr = m_pEnumSet->CloneList(pVal);
    return FAILED(hr) ? ReportParamError(hr) : hr;
}

HRESULT CKolParamImpl::put_EnumerationSet(IKolParamEnumList* newVal)
{
    WriteGuard write(*this);
    if (m_dwFlags & (PARAM_LOCK_ENUMSET | PARAM_LOCK_ENUMSET2)) return ReportParamError(KOLPARAM_E_READONLY);
    if (!newVal) return ReportParamError(E_POINTER);
    LONG count = 0;
    HRESULT hr = newVal->GetCount(&count);
    if (FAILED(hr)) return ReportParamError(hr);
    if (count < 1) return ReportParamError(KOLPARAM_E_EMPTYSET);
    CComPtr<IKolParamEnumList> clone;
    // The list is counted and copied before anything changes, so an empty or failing list leaves
    // the parameter as it was. The copy also cuts the tie to the client's object.
    hr = newVal->CloneList(&clone);
    if (FAILED(hr)) return ReportParamError(hr);
    if (Kind() != PARAM_KIND_ENUM) {
        hr = put_LimitationType(PARAM_KIND_ENUM);
        if (FAILED(hr)) return hr;
    }
    m_pEnumSet = clone;
    // A current value outside the new set gives way to its first item, without events.
    CComVariant current = StoredValue();
    if (SUCCEEDED(m_pEnumSet->FindValue(current, &current))) return S_OK;
    CComBSTR name;
    CComVariant first;
    // List positions start at 1.
    hr = m_pEnumSet->GetItem(1, &name, &first);
    if (FAILED(hr)) return ReportParamError(hr);
    // Runs the usual checks, and for a write-through parameter sends the item to the owner.
    return StoreSteps(first);
}

HRESULT CKolParamImpl::AddEnumerationItem(VARIANT value, BSTR name)
{
    WriteGuard write(*this);
    if (m_dwFlags & (PARAM_LOCK_ENUMSET | PARAM_LOCK_ENUMSET2)) return ReportParamError(KOLPARAM_E_READONLY);
    HRESULT hr;
    // The first item added to a parameter of another kind turns it into an enumeration, which
    // drops its range.
    if (Kind() != PARAM_KIND_ENUM) {
        hr = put_LimitationType(PARAM_KIND_ENUM);
        if (FAILED(hr)) return hr;
    }
    if (!m_pEnumSet) return ReportParamError(KOLPARAM_E_EMPTYSET);
    hr = m_pEnumSet->AddItem(value, name);
    if (FAILED(hr)) return ReportParamError(hr);
    CComVariant current = StoredValue();
    // A present value found in the list stays; otherwise the first item is stored, again without
    // an event.
    if (SUCCEEDED(m_pEnumSet->FindValue(current, &current))) return S_OK;
    CComBSTR firstName;
    CComVariant first;
    hr = m_pEnumSet->GetItem(1, &firstName, &first);
    if (FAILED(hr)) return ReportParamError(hr);
    return StoreSteps(first);
}

HRESULT CKolParamImpl::CheckValue(VARIANT* value, LONG* index, LONG options)
{
    if (!value || !index) return ReportParamError(E_POINTER);
    ReadGuard read(*this);
    HRESULT hr;
    switch (Kind()) {
    case PARAM_KIND_RANGE:
        if (!m_pRange) return ReportParamError(KOLPARAM_E_NOTNUMERIC);
        // Only the caller's variables are changed, by the range or list; the parameter's own value
        // is not involved. The options matter for lists alone.
        hr = m_pRange->Validate(value, index);
        break;
    case PARAM_KIND_ENUM:
        if (!m_pEnumSet) return ReportParamError(KOLPARAM_E_EMPTYSET);
        hr = m_pEnumSet->FindValueIndex(value, index, options);
        break;
    default:
        return ReportParamError(KOLPARAM_E_LIMITATIONTYPE);
    }
    return FAILED(hr) ? ReportParamError(hr) : hr;
}

HRESULT CKolParamImpl::GetValueByIndex(LONG index, VARIANT* value, LONG /*options*/)
{
    if (!value) return ReportParamError(E_POINTER);
    VariantInit(value);
    ReadGuard read(*this);
    HRESULT hr;
    switch (Kind()) {
    case PARAM_KIND_RANGE:
        if (!m_pRange) return ReportParamError(KOLPARAM_E_NOTNUMERIC);
        hr = m_pRange->ValueFromIndex(index, value);
        break;
    case PARAM_KIND_ENUM: {
        if (!m_pEnumSet) return ReportParamError(KOLPARAM_E_EMPTYSET);
        // GetItem delivers the name as well; it is freed here unused.
        CComBSTR name;
        hr = m_pEnumSet->GetItem(index, &name, value);
        break;
    }
    default:
        return ReportParamError(KOLPARAM_E_LIMITATIONTYPE);
    }
    return FAILED(hr) ? ReportParamError(hr) : hr;
}

// ---- the rest ----

HRESULT CKolParamImpl::get_Parent(IDispatch** pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = m_pOwner ? m_pOwner : m_spParent.p;
    // The caller receives its own reference and must release it. A parent set by put_Parent shows
    // only when there is no owner.
    if (*pVal) (*pVal)->AddRef();
    return S_OK;
}

HRESULT CKolParamImpl::put_Parent(IDispatch* newVal)
{
    m_spParent = newVal;
    return S_OK;
}

HRESULT CKolParamImpl::get_Name(BSTR* pVal)
{
    if (!pVal) return ReportParamError(E_POINTER);
    ReadGuard read(*this);
    *pVal = m_bstrName ? SysAllocStringLen(m_bstrName, SysStringLen(m_bstrName)) : nullptr;
    return S_OK;
}

HRESULT CKolParamImpl::get_Description(BSTR* pVal)
{
    // An empty description is answered as null, like a missing one.
    if (!pVal) return ReportParamError(E_POINTER);
    *pVal = m_bstrDescription && m_bstrDescription[0]
                ? SysAllocStringLen(m_bstrDescription, SysStringLen(m_bstrDescription))
                : nullptr;
    return S_OK;
}

HRESULT CKolParamImpl::get_PropertyDispId(LONG* pVal)
{
    // The answered id is one below the id InvokeOwner calls: 12 there gives 11 here.
    if (!pVal) return E_POINTER;
    *pVal = m_dispidRaw - 1;
    return S_OK;
}

HRESULT CKolParamImpl::InvokeExtension(LONG command, VARIANT argument, VARIANT* result,
                                       IKolParamExtension** extension)
{
    if (!extension) return ReportParamError(E_POINTER);
    // The caller keeps the extension between calls: it passes null the first time, gets the new
    // object back, passes it again later and releases it at the end.
    if (!*extension) {
        HRESULT hr = CoCreateInstance(CLSID_KolParamExtension, nullptr, CLSCTX_ALL, IID_IKolParamExtension,
                                      reinterpret_cast<void**>(extension));
        // Success without an object is turned into E_FAIL, so the call below has something to
        // call.
        if (FAILED(hr) || !*extension) return ReportParamError(FAILED(hr) ? hr : E_FAIL);
    }
    return (*extension)->Execute(static_cast<IKolParameter*>(this), command, argument, result);
}

HRESULT CKolParamImpl::InterfaceSupportsErrorInfo(REFIID riid)
{
    // Matches ReportParamError, which publishes its error information for this interface.
    return riid == IID_IKolParameter ? S_OK : S_FALSE;
}
