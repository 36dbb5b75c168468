// Write-through parameters: the value reaches the owner's raw property converted, clipped and
// named DISPID_PROPERTYPUT; an unchanged value calls nothing; the owner's failure comes back.
#include "platform/com/runtime/apartment.h"
#include "tests/client/param/param_fixture.h"

namespace {

using kp::testing::ErrorDescription;
using kp::testing::LongOf;
using kp::testing::ParamTest;

TEST_F(ParamTest, WriteThroughReachesTheRawProperty)
{
    Advise(&owner->m_Position, sink);
    CComVariant text(u"400001");
    EXPECT_EQ(KOLPARAM_S_CLIPPED, owner->m_Position.put_Value(text));
    EXPECT_EQ(1, owner->rawPuts.load());
    EXPECT_EQ(203, owner->lastPut.dispid);
    EXPECT_EQ(DISPATCH_PROPERTYPUT, owner->lastPut.flags);
    EXPECT_EQ(1u, owner->lastPut.namedArgs);
    EXPECT_EQ(DISPID_PROPERTYPUT, owner->lastPut.named);
    EXPECT_EQ(VT_I4, owner->lastPut.vt);
    EXPECT_EQ(400000, owner->lastPut.value);
    EXPECT_EQ(400000, LongOf(owner->m_Position.StoredValue()));
    EXPECT_EQ(1, sink.valueEvents.load());
    EXPECT_EQ(0, sink.infoEvents.load());

    // The stored value again: nothing is called, nothing fires.
    EXPECT_EQ(S_OK, owner->m_Position.put_Value(CComVariant(400000)));
    EXPECT_EQ(1, owner->rawPuts.load());
    EXPECT_EQ(1, sink.valueEvents.load());

    // Reads come from the raw property too.
    CComVariant read;
    EXPECT_EQ(S_OK, owner->m_Position.get_Value(&read));
    EXPECT_EQ(400000, LongOf(read));
}

TEST_F(ParamTest, OwnerFailureComesBackWithItsDescription)
{
    Advise(&owner->m_Position, sink);
    owner->failWith = HRESULT(0xE01004B5u);
    EXPECT_EQ(HRESULT(0xE01004B5u), owner->m_Position.put_Value(CComVariant(5)));
    EXPECT_EQ("Position drive did not answer", ErrorDescription());
    EXPECT_EQ(0, LongOf(owner->m_Position.StoredValue()));
    EXPECT_EQ(0, sink.valueEvents.load());
}

// The public property gives the member, whose references count on the owner.
TEST_F(ParamTest, PropertyHandsOutTheMemberCountedOnTheOwner)
{
    CComVariant property;
    ASSERT_EQ(S_OK, owner->get_Position(&property));
    ASSERT_EQ(VT_DISPATCH, property.vt);
    CComQIPtr<IKolParameter> param(property.pdispVal);
    ASSERT_TRUE(param);
    EXPECT_EQ(static_cast<IKolParameter*>(&owner->m_Position), param.p);
    LONG dispid = 0;
    EXPECT_EQ(S_OK, param->get_PropertyDispId(&dispid));
    EXPECT_EQ(202, dispid);
    // Two references on the owner besides the test's: the variant's and the QI'd pointer.
    EXPECT_EQ(3, owner->m_dwRef);
    property.Clear();
    param.Release();
    EXPECT_EQ(1, owner->m_dwRef);

    // put_X writes through the member.
    EXPECT_EQ(S_OK, owner->put_Position(CComVariant(12)));
    EXPECT_EQ(12, owner->lastPut.value);
    // The hidden setter stores a device value with its event and no command.
    Advise(&owner->m_IsMounted, sink);
    int puts = owner->rawPuts.load();
    EXPECT_EQ(S_OK, owner->put__IsMounted(1));
    EXPECT_EQ(1, LongOf(owner->m_IsMounted.StoredValue()));
    EXPECT_EQ(1, sink.valueEvents.load());
    EXPECT_EQ(puts, owner->rawPuts.load());
    // A reported value is stored as it comes, unchecked and without an event of its own.
    owner->m_IsMounted.StoreReportedValue(CComVariant(7));
    EXPECT_EQ(7, LongOf(owner->m_IsMounted.StoredValue()));
    EXPECT_EQ(1, sink.valueEvents.load());
}

// The extension object is made on first use; a failed creation comes back as the result.
TEST(ParamExtension, CreationFailureIsReturned)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        CKolParMemRange<LONG, VT_I4> param(nullptr, kp::testing::Descriptor("Count", 0, 0), {0, 0, 10, 1});
        IKolParamExtension* extension = nullptr;
        CComVariant result;
        EXPECT_EQ(REGDB_E_CLASSNOTREG, param.InvokeExtension(1, CComVariant(2), &result, &extension));
        EXPECT_EQ(nullptr, extension);
        ASSERT_EQ(S_OK, kp::testing::RegisterParameterLibrary());
        EXPECT_EQ(E_NOTIMPL, param.InvokeExtension(1, CComVariant(2), &result, &extension));
        ASSERT_NE(nullptr, extension);
        extension->Release();
    }
    CoUninitialize();
}

// Applications reach the parameter late-bound, by name.
TEST_F(ParamTest, LateBoundValue)
{
    IDispatch* disp = &owner->m_Position;
    LPOLESTR name = const_cast<LPOLESTR>(u"Value");
    DISPID dispid = 0;
    ASSERT_EQ(S_OK, disp->GetIDsOfNames(IID_NULL, &name, 1, 0x400, &dispid));
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 500000;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&arg, &named, 1, 1};
    EXPECT_EQ(KOLPARAM_S_CLIPPED, disp->Invoke(dispid, IID_NULL, 0x400, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr));
    CComVariant result;
    DISPPARAMS none{};
    ASSERT_EQ(S_OK, disp->Invoke(dispid, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
    EXPECT_EQ(400000, LongOf(result));
    // A failure comes back as an exception with the parameter's text.
    owner->m_IsMounted.put_IsReadOnly(VARIANT_TRUE);
    EXCEPINFO info{};
    arg.lVal = 1;
    EXPECT_EQ(DISP_E_EXCEPTION, static_cast<IDispatch*>(&owner->m_IsMounted)
                                    ->Invoke(dispid, IID_NULL, 0x400, DISPATCH_PROPERTYPUT, &put, nullptr, &info, nullptr));
    EXPECT_EQ(KOLPARAM_E_READONLY, info.scode);
    EXPECT_EQ("The parameter is read-only.\r\n", kp::testing::Utf8(info.bstrDescription));
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
}

}  // namespace
