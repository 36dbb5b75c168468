#include "platform/com/automation/dispatcher.h"

#include <cstring>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/base/text.h"
#include "platform/com/automation/description_type_info.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/automation/record_info.h"
#include "platform/com/automation/variant.h"

namespace kp::com {
namespace {

bool NameIs(const char* name, LPOLESTR candidate)
{
    return candidate && text::CompareNoCase(text::ToUtf16(name), std::u16string_view(candidate)) == 0;
}

// The argument VARIANTs of one call, cleared whatever way the call ends.
class Arguments {
public:
    explicit Arguments(size_t n) : v_(n)
    {
        for (VARIANT& a : v_) VariantInit(&a);
    }
    ~Arguments()
    {
        for (VARIANT& a : v_) VariantClear(&a);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    VARIANT& operator[](size_t i) { return v_[i]; }
    VARIANT* data() { return v_.data(); }

private:
    std::vector<VARIANT> v_;
};

bool IsStandardIid(const IID* iid) { return !iid || *iid == IID_IUnknown || *iid == IID_IDispatch; }

// Converts the caller's value (by reference or not) to the parameter's type in `dst`.
HRESULT Coerce(VARIANT& dst, const VARIANT& src, const ParamDesc& p)
{
    if (p.vt == VT_VARIANT) return VariantCopyInd(&dst, &src);
    if (p.vt == VT_RECORD) return p.record ? CopyRecordVariant(dst, src, *p.record) : DISP_E_BADVARTYPE;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = VariantCopyInd(&value, &src);
    if (SUCCEEDED(hr)) hr = VariantChangeType(&dst, &value, 0, p.vt);
    VariantClear(&value);
    if (FAILED(hr)) return hr;
    // A described interface: the thunk needs that interface's pointer, not just any of the object's.
    if ((p.vt == VT_UNKNOWN || p.vt == VT_DISPATCH) && !IsStandardIid(p.iid) && dst.punkVal) {
        void* typed = nullptr;
        if (FAILED(dst.punkVal->QueryInterface(*p.iid, &typed)) || !typed) return DISP_E_TYPEMISMATCH;
        dst.punkVal->Release();
        dst.punkVal = static_cast<IUnknown*>(typed);
    }
    return S_OK;
}

size_t ValueSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4: return 4;
    case VT_R8:
    case VT_DATE:
    case VT_CY: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    default: return 0;
    }
}

// Hands an out value to the caller's reference and takes it out of `value`. In-out values
// replace the caller's old one, which is freed; pure out references are not read.
void WriteBack(VARIANT& caller, VARIANT& value, bool inOut)
{
    if (caller.vt == (VT_BYREF | VT_VARIANT)) {
        VariantClear(caller.pvarVal);
        *caller.pvarVal = value;
        value.vt = VT_EMPTY;
        return;
    }
    VARTYPE vt = VARTYPE(caller.vt & ~VT_BYREF);
    if (vt == VT_RECORD) {  // the caller's record memory takes the fields
        caller.pRecInfo->RecordCopy(value.pvRecord, caller.pvRecord);
        VariantClear(&value);
        return;
    }
    if (inOut) {
        if (vt == VT_BSTR) SysFreeString(*caller.pbstrVal);
        if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && *caller.ppunkVal) (*caller.ppunkVal)->Release();
    }
    std::memcpy(caller.byref, &value.llVal, ValueSize(vt));
    value.vt = VT_EMPTY;
}

HRESULT ReportFailure(HRESULT hr, EXCEPINFO* excepInfo)
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK) info = nullptr;
    if (!excepInfo) {
        // No EXCEPINFO to carry it: the thread's slot is the caller's only way to the text.
        if (info) {
            SetErrorInfo(0, info);
            info->Release();
        }
        return DISP_E_EXCEPTION;
    }
    // Taken, not put back: a later failure that sets none must not show this one's text.
    std::memset(excepInfo, 0, sizeof *excepInfo);
    excepInfo->scode = hr;
    if (info) {
        info->GetSource(&excepInfo->bstrSource);
        info->GetDescription(&excepInfo->bstrDescription);
        info->GetHelpFile(&excepInfo->bstrHelpFile);
        info->GetHelpContext(&excepInfo->dwHelpContext);
        info->Release();
    }
    return DISP_E_EXCEPTION;
}

}  // namespace

HRESULT Dispatcher::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) const
{
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;

    const MethodDesc* found = nullptr;
    for (const InterfaceDesc* d = &desc_; d && !found; d = d->base)
        for (uint16_t i = 0; i < d->methodCount && !found; ++i)
            if (NameIs(d->methods[i].name, names[0])) found = &d->methods[i];
    if (!found) return DISP_E_UNKNOWNNAME;
    ids[0] = found->dispid;

    // Parameter names: the get and put of a property share the name, so look at both.
    HRESULT hr = S_OK;
    for (UINT n = 1; n < count; ++n) {
        for (const InterfaceDesc* d = &desc_; d && ids[n] == DISPID_UNKNOWN; d = d->base)
            for (uint16_t i = 0; i < d->methodCount && ids[n] == DISPID_UNKNOWN; ++i) {
                const MethodDesc& m = d->methods[i];
                if (m.dispid != found->dispid || std::strcmp(m.name, found->name) != 0) continue;
                for (uint16_t k = 0; k < m.paramCount; ++k)
                    if (NameIs(m.params[k].name, names[n])) ids[n] = DISPID(k);
            }
        if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT Dispatcher::Invoke(IUnknown* itf, DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) const
{
    // Whatever the thread held belongs to an earlier call, also when this one fails early.
    SetErrorInfo(0, nullptr);
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!itf || !params) return E_INVALIDARG;
    if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;

    const MethodDesc* m = nullptr;
    if (flags & DISPATCH_PROPERTYPUT) m = FindMember(desc_, dispid, MemberKind::PropPut);
    if (!m && (flags & DISPATCH_PROPERTYPUTREF)) m = FindMember(desc_, dispid, MemberKind::PropPutRef);
    if (!m && (flags & DISPATCH_METHOD)) m = FindMember(desc_, dispid, MemberKind::Method);
    if (!m && (flags & DISPATCH_PROPERTYGET)) m = FindMember(desc_, dispid, MemberKind::PropGet);
    if (!m || !m->thunk) return DISP_E_MEMBERNOTFOUND;

    auto failArg = [argErr](UINT index, HRESULT hr) {
        if (argErr) *argErr = index;
        return hr;
    };

    // Which caller argument feeds each parameter: positional ones from the end of rgvarg
    // (they come in reverse order), named ones by position or as the value of a put.
    const size_t count = m->paramCount;
    const bool hasRetval = count && (m->params[count - 1].flags & kParamRetval);
    const size_t inputs = hasRetval ? count - 1 : count;
    const UINT positional = params->cArgs - params->cNamedArgs;
    if (positional > inputs) return DISP_E_BADPARAMCOUNT;
    std::vector<int> source(inputs, -1);
    for (UINT p = 0; p < positional; ++p) source[p] = int(params->cArgs - 1 - p);
    const bool isPut = m->kind == MemberKind::PropPut || m->kind == MemberKind::PropPutRef;
    for (UINT k = 0; k < params->cNamedArgs; ++k) {
        DISPID name = params->rgdispidNamedArgs[k];
        DISPID target = name == DISPID_PROPERTYPUT && isPut ? DISPID(inputs - 1) : name;
        if (name == DISPID_PROPERTYPUT && !isPut) target = -1;
        if (target < 0 || size_t(target) >= inputs || source[size_t(target)] != -1)
            return failArg(k, DISP_E_PARAMNOTFOUND);
        source[size_t(target)] = int(k);
    }
    for (int s : source)
        if (s < 0) return DISP_E_BADPARAMCOUNT;

    Arguments args(count);
    for (size_t p = 0; p < inputs; ++p) {
        const ParamDesc& pd = m->params[p];
        const UINT index = UINT(source[p]);
        VARIANT& src = params->rgvarg[index];
        if (pd.flags & kParamOut) {
            // The caller's reference receives the value: of exactly the type, or a VARIANT.
            bool typed = pd.vt != VT_VARIANT && src.vt == (VT_BYREF | pd.vt);
            if (typed && pd.vt == VT_RECORD && RecordDescOf(src.pRecInfo) != pd.record) typed = false;
            if (!typed && src.vt != (VT_BYREF | VT_VARIANT)) return failArg(index, DISP_E_TYPEMISMATCH);
            if (!src.byref) return failArg(index, E_INVALIDARG);
        }
        if (pd.flags & kParamIn) {
            HRESULT hr = Coerce(args[p], src, pd);
            if (FAILED(hr)) return failArg(index, hr);
        } else if (pd.vt == VT_RECORD) {
            HRESULT hr = pd.record ? InitRecordVariant(args[p], *pd.record) : DISP_E_BADVARTYPE;
            if (FAILED(hr)) return hr;
        } else if (pd.vt != VT_VARIANT) {
            args[p].vt = pd.vt;
        }
    }
    if (hasRetval) {
        const ParamDesc& r = m->params[count - 1];
        if (r.vt == VT_RECORD) {
            // The thunk fills the record's memory, which the result then hands on.
            HRESULT hr = r.record ? InitRecordVariant(args[count - 1], *r.record) : DISP_E_BADVARTYPE;
            if (FAILED(hr)) return hr;
        } else if (r.vt != VT_VARIANT) {
            args[count - 1].vt = r.vt;
        }
    }

    HRESULT hr = m->thunk(itf, args.data());
    if (FAILED(hr)) return ReportFailure(hr, excepInfo);

    for (size_t p = 0; p < inputs; ++p) {
        const ParamDesc& pd = m->params[p];
        if (pd.flags & kParamOut) WriteBack(params->rgvarg[source[p]], args[p], (pd.flags & kParamIn) != 0);
    }
    if (hasRetval && result) {
        *result = args[count - 1];
        args[count - 1].vt = VT_EMPTY;
    }
    return hr;
}

HRESULT Dispatcher::GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo) const
{
    if (!typeInfo) return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    *typeInfo = CreateDescriptionTypeInfo(desc_);
    return *typeInfo ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kp::com
