// Mounted elements: the code at a position read from and written into the turret's list, and
// the collections that hold one element per position.
#include "tests/client/elements/elements_fixture.h"

namespace kp::testing {
namespace {

using Strings = std::vector<std::string>;

// A list shorter than the position goes on with its last value: position 5 of "7,8,9" gives 9.
// Values past the last position are ignored, so position 8 of nine values gives 8.
TEST_F(ElementTest, CodeAtPositionRepeatsTheLastValue)
{
    // No reply scripted: the preset "1,1,1,1" is the list.
    LONG code = 0;
    EXPECT_EQ(S_OK, Condenser(3)->get_Code(&code));
    EXPECT_EQ(1, code);
    device->SetReply("19A2", "7,8,9");
    EXPECT_EQ(S_OK, Condenser(5)->get_Code(&code));
    EXPECT_EQ(9, code);
    device->SetReply("19A6", "1,2,3,4,5,6,7,8,9");
    EXPECT_EQ(S_OK, BarrierFilter(8)->get_Code(&code));
    EXPECT_EQ(8, code);
    LONG position = 0;
    EXPECT_EQ(S_OK, BarrierFilter(8)->get_Position(&position));
    EXPECT_EQ(8, position);
}

TEST_F(ElementTest, PutCodeWritesTheWholeList)
{
    device->SetReply("19A6", "1,2,3,4,5,6,7,8");
    EXPECT_EQ(S_OK, BarrierFilter(2)->put_Code(12));
    // Position 2 turns 2 into 12 and the other seven values go back as read, followed by the
    // status text. Calls() also empties the log, which is why index 1 further down is the second
    // put's write.
    EXPECT_EQ((Strings{"GetStringData 19A6", "SendStringData 11A6,1,12,3,4,5,6,7,8",
                       "SendStatusData DEVICE DRIVE: ELEMENT INFO CHANGED [1]"}),
              Calls());

    // Nothing mounted is a code too; a short list is filled with its last value.
    device->SetReply("19A2", "4,5");
    // For the five condenser positions "4,5" first grows to 4,5,5,5,5, then position 1 becomes 0.
    EXPECT_EQ(S_OK, Condenser(1)->put_Code(0));
    EXPECT_EQ("SendStringData 11A2,0,5,5,5,5", Calls()[1]);
}

TEST_F(ElementTest, PutCodeRefusesBadCodesAndFailedReads)
{
    CComPtr<IBarrierFilter> filter = BarrierFilter(2);
    for (LONG code : {310L, -1L, 319L}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(HRESULT(0xE0100519), filter->put_Code(code));
    }
    // The code is checked before the list is read, so a refused code causes no device call.
    EXPECT_TRUE(device->Calls().empty());

    // After a failed read the codes at the other positions are unknown, so no list is sent and the
    // read stays the only call.
    device->SetResult("19A6", HRESULT(0xE0110001));
    EXPECT_TRUE(FAILED(filter->put_Code(5)));
    EXPECT_EQ((Strings{"GetStringData 19A6"}), Calls());
}

TEST_F(ElementTest, CollectionsHoldOneElementPerPosition)
{
    // The count has its own dispatch identifier in the condenser collection, 0x1F against 0x1, so
    // each case carries it.
    struct Case {
        IDispatch* collection;
        LONG count;
        DISPID countId;
    };
    for (const Case& c : {Case{&turret->m_condensers, 5, 0x1F}, Case{&turret->m_barrierFilters, 8, 0x1},
                          Case{&turret->m_excitationFilters, 8, 0x1}}) {
        SCOPED_TRACE(c.count);
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(S_OK, c.collection->Invoke(c.countId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                             nullptr));
        EXPECT_EQ(VT_I4, result.vt);
        EXPECT_EQ(c.count, result.lVal);
    }

    CComPtr<IBarrierFilter> item;
    // Items are numbered from 1, so 0 and 9 lie just outside the eight filters and 6 just past the
    // five condensers.
    EXPECT_EQ(E_FAIL, turret->m_barrierFilters.get_Item(0, &item));
    EXPECT_EQ(E_FAIL, turret->m_barrierFilters.get_Item(9, &item));
    CComPtr<ICondenser> condenser;
    EXPECT_EQ(E_FAIL, turret->m_condensers.get_Item(6, &condenser));

    // The enumerator delivers the positions in order.
    CComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, turret->m_excitationFilters.get__NewEnum(&unknown));
    CComQIPtr<IEnumVARIANT> items(unknown);
    ASSERT_TRUE(items);
    for (LONG expected = 1; expected <= 8; ++expected) {
        VARIANT v;
        VariantInit(&v);
        ULONG fetched = 0;
        ASSERT_EQ(S_OK, items->Next(1, &v, &fetched));
        ASSERT_EQ(VT_DISPATCH, v.vt);
        CComQIPtr<IExcitationFilter> filter(v.pdispVal);
        ASSERT_TRUE(filter);
        LONG position = 0;
        EXPECT_EQ(S_OK, filter->get_Position(&position));
        EXPECT_EQ(expected, position);
        // Releases the reference that Next placed in the variant; the smart pointer holds one of
        // its own.
        VariantClear(&v);
    }
}

TEST_F(ElementTest, ItemKeepsItsTurretAlive)
{
    CComPtr<ICondenser> condenser = Condenser(2, false);
    CComObject<CTestTurret>* raw = turret.p;
    // turret.Release() sets the smart pointer to null, so raw needs its own reference to stay
    // valid until the count is checked.
    raw->AddRef();
    turret.Release();
    // Only the item's reference is left, and it keeps the turret.
    EXPECT_EQ(1UL, raw->Release());
    LONG position = 0;
    EXPECT_EQ(S_OK, condenser->get_Position(&position));
    EXPECT_EQ(2, position);
}

}  // namespace
}  // namespace kp::testing
