// Contained collections: items held in place share the collection's life; Item indices from
// the base; Count re-counts at most once a second; the enumerator's edge cases.
#include <gtest/gtest.h>

#include <vector>

#include "tests/framework/fw_test_classes.h"

namespace {

using kp::testing::CFwDevices;
using kp::testing::CFwList;
using kp::testing::FwModule;
using kp::testing::g_fw;

// Returns the object with one reference, which the caller must release. CreateInstance hands it
// out with a count of zero, hence the AddRef.
template <class C>
C* Make()
{
    FwModule();
    CComObject<C>* p = nullptr;
    EXPECT_EQ(S_OK, CComObject<C>::CreateInstance(&p));
    p->AddRef();
    return p;
}

// Gives -1 if the call fails without writing an index.
LONG IndexOf(IFwItem* item)
{
    LONG index = -1;
    EXPECT_EQ(S_OK, item->get_Index(&index));
    return index;
}

// Only borrows the variant: the smart pointer releases the reference it took itself, and the
// caller still has to clear `v`. An object that is not an IFwItem gives -1.
LONG IndexOf(const VARIANT& v)
{
    EXPECT_EQ(VT_DISPATCH, v.vt);
    CComQIPtr<IFwItem> item(v.pdispVal);
    return item ? IndexOf(item) : -1;
}

class ContainedArray : public ::testing::Test {
protected:
    // The counters and switches in g_fw are shared by all tests, so each one starts from their
    // initial values.
    void SetUp() override { g_fw = {}; }
};

TEST_F(ContainedArray, AnItemKeepsItsCollectionAlive)
{
    CFwDevices* coll = Make<CFwDevices>();
    EXPECT_EQ(5, g_fw.finalConstructs);
    EXPECT_EQ(S_OK, coll->m_hrItemSetup);
    IFwItem* item = nullptr;
    ASSERT_EQ(S_OK, coll->get_Item(2, &item));
    // Drops the test's own reference. The one held through the item must keep the whole collection
    // from being destroyed.
    coll->Release();
    EXPECT_EQ(0, g_fw.destroyed);
    EXPECT_EQ(2, IndexOf(item));
    // The item answers its own interfaces, counted on the collection.
    CComQIPtr<IDispatch> disp(item);
    EXPECT_TRUE(disp);
    disp.Release();
    EXPECT_EQ(0, g_fw.destroyed);
    // This was the last reference, so the collection goes now, and its five items get their final
    // release with it.
    item->Release();
    EXPECT_EQ(1, g_fw.destroyed);
    EXPECT_EQ(5, g_fw.finalReleases);
}

struct ItemRow {
    int base;    // 0: five items in the server's order; 1: three items in the other order
    int count;   // the count clients see (-1: all items)
    LONG index;
    HRESULT hr;
};

// `Itf` names the collection interface through which get_Item is called, as the two collections
// under test have different ones.
template <class C, class Itf>
void CheckItem(const ItemRow& row)
{
    C* coll = Make<C>();
    if (row.count >= 0) coll->m_nCount = row.count;
    // A non-null value that is never dereferenced, so the failing rows show that get_Item itself
    // sets the pointer to null.
    IFwItem* item = reinterpret_cast<IFwItem*>(8);
    EXPECT_EQ(row.hr, static_cast<Itf*>(coll)->get_Item(row.index, &item));
    if (SUCCEEDED(row.hr)) {
        EXPECT_EQ(row.index, IndexOf(item));  // an item's index is its slot plus the base
        item->Release();
    } else {
        EXPECT_EQ(nullptr, item);
    }
    coll->Release();
}

TEST_F(ContainedArray, ItemIndicesStartAtTheBase)
{
    // Five items from base 0 accept 0 to 4, and three from base 1 accept 1 to 3. A smaller visible
    // count lowers the upper end: a count of 3 from base 0 ends at 2, and a count of 2 from base 1
    // ends at 2.
    const ItemRow rows[] = {
        {0, -1, -1, E_FAIL}, {0, -1, 0, S_OK}, {0, -1, 4, S_OK},  {0, -1, 5, E_FAIL},
        {0, 3, 2, S_OK},     {0, 3, 3, E_FAIL}, {0, -1, LONG(0x80000000u), E_FAIL},
        {1, -1, 0, E_FAIL},  {1, -1, 1, S_OK},  {1, -1, 3, S_OK},  {1, -1, 4, E_FAIL},
        {1, 2, 2, S_OK},     {1, 2, 3, E_FAIL}, {1, -1, -1, E_FAIL},
    };
    for (const ItemRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << "base " << row.base << " count " << row.count << " index " << row.index);
        if (row.base == 0) CheckItem<CFwDevices, IFwItems>(row);
        else CheckItem<CFwList<3>, IFwList>(row);
    }
    CFwDevices* coll = Make<CFwDevices>();
    EXPECT_EQ(E_POINTER, coll->get_Item(0, nullptr));
    coll->Release();
}

TEST_F(ContainedArray, CountRefreshesAtMostOncePerSecond)
{
    CFwDevices* coll = Make<CFwDevices>();
    g_fw.countAfterRefresh = 3;
    LONG count = 0;
    EXPECT_EQ(S_OK, coll->get_Count(&count));  // never refreshed yet
    EXPECT_EQ(3, count);
    EXPECT_EQ(1, g_fw.refreshes);
    // The new count must stay unseen by the next call, which comes within the second and so
    // answers 3 again without a refresh.
    g_fw.countAfterRefresh = 4;
    EXPECT_EQ(S_OK, coll->get_Count(&count));
    EXPECT_EQ(3, count);
    EXPECT_EQ(1, g_fw.refreshes);
    // Moves the stamp back instead of sleeping: 1001 ms is just over the limit.
    coll->m_dwLastRefresh = GetTickCount() - 1001;
    EXPECT_EQ(S_OK, coll->get_Count(&count));
    EXPECT_EQ(4, count);
    EXPECT_EQ(2, g_fw.refreshes);
    // A refresh stamped just before the 32-bit tick wrapped still counts as recent.
    coll->m_dwLastRefresh = GetTickCount() + 0xFFFFFF00u;
    // Adding 0xFFFFFF00 to a DWORD is the same as subtracting 256, so the stamp is 256 ms old when
    // the difference is taken unsigned. That is under a second, and the refresh counter stays at
    // 2.
    EXPECT_EQ(S_OK, coll->get_Count(&count));
    EXPECT_EQ(2, g_fw.refreshes);
    EXPECT_EQ(E_POINTER, coll->get_Count(nullptr));
    coll->Release();
}

TEST_F(ContainedArray, ASetUpFailureStopsAtTheFailingItem)
{
    // Set before the collection is made, because the items are set up during its creation. Items 0
    // and 1 succeed and item 2 fails. Creation itself still succeeds, and the error is kept in
    // m_hrItemSetup.
    g_fw.failAt = 2;
    CFwDevices* coll = Make<CFwDevices>();
    EXPECT_EQ(E_ACCESSDENIED, coll->m_hrItemSetup);
    EXPECT_EQ(2, g_fw.finalConstructs);
    IFwItem* item = nullptr;
    EXPECT_EQ(S_OK, coll->get_Item(1, &item));
    item->Release();
    // Items from the failing one on have no owner: they are never handed out.
    EXPECT_EQ(E_FAIL, coll->get_Item(2, &item));
    EXPECT_EQ(E_FAIL, coll->get_Item(3, &item));
    CComPtr<IUnknown> unk;
    ASSERT_EQ(S_OK, coll->get__NewEnum(&unk));
    CComQIPtr<IEnumVARIANT> e(unk);
    VARIANT v[5]{};
    ULONG fetched = 0;
    // Five are requested but only the two items before the failure come back, hence S_FALSE.
    EXPECT_EQ(S_FALSE, e->Next(5, v, &fetched));
    EXPECT_EQ(2u, fetched);
    // Clearing all five is fine: the array was zeroed, so the unused ones are VT_EMPTY. The two
    // filled ones hold references that would otherwise keep the collection alive below.
    for (VARIANT& x : v) VariantClear(&x);
    e.Release();
    unk.Release();
    coll->Release();
    EXPECT_EQ(1, g_fw.destroyed);
    EXPECT_EQ(5, g_fw.finalReleases);  // every slot, set up or not
}

TEST_F(ContainedArray, ReachableThroughIDispatch)
{
    CFwDevices* coll = Make<CFwDevices>();
    CComQIPtr<IDispatch> disp(static_cast<IFwItems*>(coll));
    UINT n = 0;
    EXPECT_EQ(S_OK, disp->GetTypeInfoCount(&n));
    EXPECT_EQ(1u, n);
    ITypeInfo* info = nullptr;
    // There is one type info, so 0 is the only valid index.
    EXPECT_EQ(DISP_E_BADINDEX, disp->GetTypeInfo(1, 0, &info));

    CComVariant index(3);
    DISPPARAMS params{&index, nullptr, 1, 0};
    CComVariant result;
    // Dispatch id 0 is the default member, here the item lookup, called with the index 3 as its
    // single argument.
    ASSERT_EQ(S_OK, disp->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr));
    EXPECT_EQ(3, IndexOf(result));
    // Releases the item before the variant is used again. Its reference would otherwise keep the
    // collection from being destroyed at the end.
    result.Clear();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(S_OK, disp->Invoke(31, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(5, result.lVal);
    result.Clear();
    disp.Release();
    coll->Release();
    EXPECT_EQ(1, g_fw.destroyed);
}

class Enumerator : public ContainedArray {
protected:
    void SetUp() override
    {
        ContainedArray::SetUp();
        coll = Make<CFwDevices>();
        // Shows only the first two of the five items, so the tests reach the end of the
        // enumeration after indexes 0 and 1.
        coll->m_nCount = 2;
        CComPtr<IUnknown> unk;
        ASSERT_EQ(S_OK, coll->get__NewEnum(&unk));
        ASSERT_EQ(S_OK, unk.QueryInterface(&e));
    }
    void TearDown() override
    {
        e.Release();
        // `coll` is null when a test has already released it. All references must be gone before
        // the two counters are compared.
        if (coll) coll->Release();
        EXPECT_EQ(g_fw.constructed, g_fw.destroyed);
    }
    // Indexes fetched by one Next(n), and its result.
    std::vector<LONG> Next(ULONG n, HRESULT expected, IEnumVARIANT* from = nullptr)
    {
        std::vector<VARIANT> v(n);
        for (VARIANT& x : v) VariantInit(&x);
        // Starts at a value no call here returns, so a Next that leaves the count unwritten is
        // noticed.
        ULONG fetched = 99;
        EXPECT_EQ(expected, (from ? from : e.p)->Next(n, v.data(), &fetched));
        std::vector<LONG> out;
        for (ULONG i = 0; i < fetched; ++i) out.push_back(IndexOf(v[i]));
        // Slots beyond the fetched ones must be left as VT_EMPTY.
        for (ULONG i = fetched; i < n; ++i) EXPECT_EQ(VT_EMPTY, v[i].vt);
        for (VARIANT& x : v) VariantClear(&x);
        return out;
    }

    CFwDevices* coll = nullptr;
    CComPtr<IEnumVARIANT> e;
};

TEST_F(Enumerator, NextFillsWhatIsLeft)
{
    VARIANT v{};
    // Asking for nothing is an error here, not an empty success.
    EXPECT_EQ(E_FAIL, e->Next(0, &v, nullptr));
    EXPECT_EQ(E_POINTER, e->Next(1, nullptr, nullptr));
    // Two are left when three are requested: both are delivered and S_FALSE reports the shortfall.
    // Exactly two, as further down, give S_OK.
    EXPECT_EQ((std::vector<LONG>{0, 1}), Next(3, S_FALSE));
    EXPECT_EQ(std::vector<LONG>{}, Next(1, S_FALSE));
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ((std::vector<LONG>{0, 1}), Next(2, S_OK));
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_OK, e->Next(1, &v, nullptr));  // the fetched count is optional
    VariantClear(&v);
}

TEST_F(Enumerator, SkipPastTheEndAndSaturation)
{
    EXPECT_EQ(S_OK, e->Skip(2));  // to the end exactly
    EXPECT_EQ(std::vector<LONG>{}, Next(1, S_FALSE));
    EXPECT_EQ(S_OK, e->Reset());
    // Skipping three of two items reports S_FALSE and leaves nothing to fetch, whereas skipping
    // exactly two is S_OK.
    EXPECT_EQ(S_FALSE, e->Skip(3));
    EXPECT_EQ(std::vector<LONG>{}, Next(1, S_FALSE));
    // Skips that would carry the position past the largest int32 stop there: no negative slot.
    EXPECT_EQ(S_FALSE, e->Skip(0xFFFFFFFFu));
    EXPECT_EQ(S_FALSE, e->Skip(0x7FFFFFFFu));
    EXPECT_EQ(std::vector<LONG>{}, Next(2, S_FALSE));
    EXPECT_EQ(S_OK, e->Reset());
    // Reset must recover from the saturated position: after skipping one, only index 1 is left.
    EXPECT_EQ(S_OK, e->Skip(1));
    EXPECT_EQ(std::vector<LONG>{1}, Next(2, S_FALSE));
}

TEST_F(Enumerator, CloneContinuesFromTheSamePositionIndependently)
{
    EXPECT_EQ(E_POINTER, e->Clone(nullptr));
    EXPECT_EQ(S_OK, e->Skip(1));
    CComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(S_OK, e->Clone(&clone));
    EXPECT_EQ(std::vector<LONG>{1}, Next(1, S_OK));
    EXPECT_EQ(std::vector<LONG>{}, Next(1, S_FALSE));
    // The original has run to its end by now, yet the clone still delivers index 1 from where it
    // was made.
    EXPECT_EQ(std::vector<LONG>{1}, Next(1, S_OK, clone));
    EXPECT_EQ(S_OK, clone->Reset());
    EXPECT_EQ((std::vector<LONG>{0, 1}), Next(2, S_OK, clone));
}

TEST_F(Enumerator, AnswersOnlyItsInterfacesAndKeepsTheCollectionAlive)
{
    IUnknown* unk = nullptr;
    EXPECT_EQ(E_NOINTERFACE, e->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&unk)));
    EXPECT_EQ(nullptr, unk);
    ASSERT_EQ(S_OK, e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
    unk->Release();

    CComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(S_OK, e->Clone(&clone));
    coll->Release();
    // Keeps TearDown from releasing the collection a second time.
    coll = nullptr;
    e.Release();
    EXPECT_EQ(0, g_fw.destroyed);
    // The clone now holds the only reference left, and the items can still be fetched through it.
    EXPECT_EQ((std::vector<LONG>{0, 1}), Next(2, S_OK, clone));
    clone.Release();
    EXPECT_EQ(1, g_fw.destroyed);
}

}  // namespace
