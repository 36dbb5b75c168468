// The parameter tests' owner, event sink and fixture. The owner embeds a read-only IsMounted
// (read-through), a write- and read-through Position range 0..400000 step 1 and a
// write-through IsOpened; its raw properties record what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "client/param/param_enum_lists.h"
#include "client/param/param_enum_member.h"
#include "client/param/param_owner.h"
#include "client/param/param_range_member.h"
#include "idl/KavroQx.h"
#include "idl/ParamOwnerTest.h"
#include "platform/com/runtime/single_interface_object.h"

namespace kp::testing {

// What the owner's Invoke saw for its last raw property write.
struct RawPut {
    DISPID dispid = 0;
    WORD flags = 0;
    UINT namedArgs = 0;
    DISPID named = 0;
    VARTYPE vt = VT_EMPTY;
    LONG value = 0;
};

class CParamOwner : public CComObjectRootEx<CComMultiThreadModel>,
                    public IDispatchImpl<IParamTestOwner, &IID_IParamTestOwner, &LIBID_PARAMOWNERTESTLib> {
public:
    BEGIN_COM_MAP(CParamOwner)
        COM_INTERFACE_ENTRY(IParamTestOwner)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    CParamOwner();

    KOL_PARAM_PROPERTY(IsMounted, m_IsMounted)
    KOL_PARAM_PROPERTY(Position, m_Position)
    KOL_PARAM_PROPERTY(IsOpened, m_IsOpened)
    HRESULT get__IsMounted(LONG* pVal) override { return *pVal = m_IsMounted.StoredValue().lVal, S_OK; }
    KOL_PARAM_HIDDEN_SETTER(IsMounted, m_IsMounted)
    HRESULT get__Position(LONG* pVal) override;
    HRESULT put__Position(LONG newVal) override;
    HRESULT get__IsOpened(LONG* pVal) override { return *pVal = m_IsOpened.StoredValue().lVal, S_OK; }
    HRESULT put__IsOpened(LONG newVal) override;

    HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

    CKolParMemTypedEnum<EnumStatus> m_IsMounted;
    CKolParMemRange<LONG, VT_I4> m_Position;
    CKolParMemTypedEnum<EnumStatus> m_IsOpened;

    RawPut lastPut;
    std::atomic<int> rawPuts{0};
    // Set: the next raw write fails with this code and description.
    HRESULT failWith = S_OK;
    // The raw Position setter fires the parameter's value event itself, then runs `onRawPut`.
    bool fireInRaw = false;
    // The raw Position getter fires the parameter's value event.
    bool fireInRawGet = false;
    std::function<void()> onRawPut;
};

// Counts the two parameter events; `onValue` runs inside each value event.
class CEventSink final : public kp::com::OwnedSingleInterfaceObject<IDispatch> {
public:
    CEventSink() : OwnedSingleInterfaceObject(0) {}
    bool AnswersAlso(REFIID riid) const override { return riid == IID_IKolParameterEvents; }
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    std::atomic<int> valueEvents{0};
    std::atomic<int> infoEvents{0};
    std::function<void()> onValue;
};

// An MTA thread with the parameter library registered in the sandbox, and an owner.
class ParamTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects the sink to a parameter's events.
    void Advise(IKolParameter* param, CEventSink& sink);

    CComObject<CParamOwner>* owner = nullptr;
    // Outlive the owner, which releases its sinks when it goes.
    CEventSink sink;
    CEventSink otherSink;
};

// Registers the parameter library (from the build's bin folder) in the sandbox registry.
HRESULT RegisterParameterLibrary();

// A descriptor with the defaults every descriptor of the system has.
ParamDescriptor Descriptor(const char* name, LONG dispid, DWORD flags);

// The description of the thread's error information.
std::string ErrorDescription();
LONG LongOf(const VARIANT& v);
std::string Utf8(BSTR text);

}  // namespace kp::testing
