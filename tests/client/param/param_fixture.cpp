/*
 * Gives the parameter tests an owner whose raw properties can fail, fire events or run a callback
 * in the middle of a parameter's own operation. A write to a parameter comes back through the
 * owner's Invoke, which records it and passes it to the raw setter, and the setter stores the
 * value in the parameter again. The sink counts the resulting events and can run test code inside
 * them. SetUp enters COM, registers the library and creates the owner in that order, and TearDown
 * undoes this in reverse.
 */
#include "tests/client/param/param_fixture.h"

#include <cstdlib>

#include "platform/base/text.h"
#include "platform/com/runtime/apartment.h"
#include "platform/module/library_loader.h"

namespace kp::testing {

namespace {

const ParamDescriptor kIsMounted = Descriptor("IsMounted", 201, 0x10010);
const ParamDescriptor kPosition = Descriptor("Position", 203, 0x18000);
const ParamDescriptor kIsOpened = Descriptor("IsOpened", 205, 0x8000);
const ParamRangeLong kPositionRange = {0, 0, 400000, 1};

}  // namespace

ParamDescriptor Descriptor(const char* name, LONG dispid, DWORD flags)
{
    return ParamDescriptor{name, nullptr, 0.0, 1.0, nullptr, dispid, flags, nullptr};
}

CParamOwner::CParamOwner()
    : m_IsMounted(this, kIsMounted, kParamEnumIsMounted),
      m_Position(this, kPosition, kPositionRange),
      m_IsOpened(this, kIsOpened, kParamEnumIsOpened)
{
}

HRESULT CParamOwner::put__Position(LONG newVal)
{
    // Counted before the failure check, so refused writes are included.
    ++rawPuts;
    // Returns before the value is stored, so a failure leaves the parameter as it was. failWith is
    // not cleared here: raw writes keep failing until the test resets it.
    if (failWith != S_OK) return AtlReportError(GUID_NULL, "Position drive did not answer", IID_IParamTestOwner, failWith);
    m_Position.StoreReportedValue(newVal);
    // Fired after the store, so that a sink reading the parameter finds the new value.
    if (fireInRaw) m_Position.FireParameterValueChanged();
    if (onRawPut) onRawPut();
    return S_OK;
}

HRESULT CParamOwner::get__Position(LONG* pVal)
{
    *pVal = m_Position.StoredValue().lVal;
    // The result is already filled in, so a sink that writes 77 from this event does not alter the
    // 0 this read returns.
    if (fireInRawGet) m_Position.FireParameterValueChanged();
    return S_OK;
}

HRESULT CParamOwner::put__IsOpened(LONG newVal)
{
    ++rawPuts;
    m_IsOpened.StoreReportedValue(newVal);
    return S_OK;
}

HRESULT CParamOwner::Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* excepInfo, UINT* argErr)
{
    // Recorded before the dispatch, so a write that then fails is seen too. Reads leave the
    // previous record alone.
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && params && params->cArgs == 1) {
        lastPut = RawPut{dispid, flags, params->cNamedArgs,
                         params->cNamedArgs ? params->rgdispidNamedArgs[0] : 0, params->rgvarg[0].vt,
                         params->rgvarg[0].lVal};
    }
    return IDispatchImpl::Invoke(dispid, riid, lcid, flags, params, result, excepInfo, argErr);
}

HRESULT CEventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    if (dispid == 1) {
        // Counted before the callback, so onValue already finds its own event included.
        ++valueEvents;
        if (onValue) onValue();
    } else if (dispid == 2) {
        ++infoEvents;
    }
    return S_OK;
}

// Falls back to the current directory when the variable is not set. The module stays loaded
// afterwards.
HRESULT RegisterParameterLibrary()
{
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    HMODULE module = LoadLibraryA((std::string(dir ? dir : ".") + "/libKolParam2.so").c_str());
    if (!module) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    return entry ? entry() : E_FAIL;
}

void ParamTest::SetUp()
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ASSERT_EQ(S_OK, RegisterParameterLibrary());
    ASSERT_EQ(S_OK, CComObject<CParamOwner>::CreateInstance(&owner));
    // CreateInstance returns a count of zero; this reference is the fixture's and is given back in
    // TearDown.
    owner->AddRef();
}

void ParamTest::TearDown()
{
    // The owner is null when SetUp stopped early, since TearDown runs even then. It has to go
    // before COM is left.
    if (owner) owner->Release();
    CoUninitialize();
}

void ParamTest::Advise(IKolParameter* param, CEventSink& sink)
{
    // The cookie is dropped: the connection lasts as long as the parameter, so the sink must
    // outlive it.
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(param, static_cast<IDispatch*>(&sink), IID_IKolParameterEvents, &cookie));
}

std::string ErrorDescription()
{
    CComPtr<IErrorInfo> info;
    // GetErrorInfo also clears the thread's error object, so a second call without a new failure
    // gives the fallback text.
    if (GetErrorInfo(0, &info) != S_OK || !info) return "(no error information)";
    CComBSTR text;
    info->GetDescription(&text);
    return Utf8(text);
}

LONG LongOf(const VARIANT& v)
{
    // A wrong type is reported but does not stop the test; lVal is still returned.
    EXPECT_EQ(VT_I4, v.vt);
    return v.lVal;
}

std::string Utf8(BSTR text) { return kp::text::ToUtf8(text); }

}  // namespace kp::testing
