// A five-item client collection embedded in its owner: indexes 1 to 5, the enumerator's edge
// cases, and items that live exactly as long as the owner.
#include <gtest/gtest.h>

#include "client/collections/client_collection.h"
#include "idl/CollectionTest.h"

namespace {

// Tests IClientCollectionImpl with a collection that is a member of its owner and has no lifetime
// of its own. CTestTurret embeds CTestElements, whose AddRef and Release count on the turret, and
// the turret's destructor raises g_destroyed, the counter through which the tests see the owner
// end. The fixture resets that counter and holds two references, one on the turret and one through
// the collection.
int g_destroyed = 0;

// The tests never call SetIndex, so the numbers 1 to 5 they read can only have been set by the
// collection; an untouched item would report 0.
class CTestElement : public CComObjectRootEx<CComMultiThreadModel>,
                     public IDispatchImpl<ITestElement, &IID_ITestElement, &LIBID_COLLECTIONTESTLib> {
public:
    BEGIN_COM_MAP(CTestElement)
        COM_INTERFACE_ENTRY(ITestElement)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    void SetIndex(int number) { m_number = number; }
    HRESULT get_Number(LONG* pVal) override { return *pVal = m_number, S_OK; }

    int m_number = 0;
};

class CTestElements
    : public CComObjectRootEx<CComMultiThreadModel>,
      public IClientCollectionImpl<5, CTestElement, ITestElement, ITestElements, &IID_ITestElements,
                                   &LIBID_COLLECTIONTESTLib> {
public:
    BEGIN_COM_MAP(CTestElements)
        COM_INTERFACE_ENTRY(ITestElements)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
};

class CTestTurret : public CComObjectRootEx<CComMultiThreadModel>,
                    public IDispatchImpl<ITestTurret, &IID_ITestTurret, &LIBID_COLLECTIONTESTLib> {
public:
    BEGIN_COM_MAP(CTestTurret)
        COM_INTERFACE_ENTRY(ITestTurret)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    ~CTestTurret() { ++g_destroyed; }

    // Hands out the embedded member itself. The reference added here counts on the turret, and the
    // caller gives it back through the collection pointer.
    HRESULT get_Elements(ITestElements** pVal) override
    {
        if (!pVal) return E_POINTER;
        *pVal = &m_elements;
        m_elements.AddRef();
        return S_OK;
    }

    // The owner passed here must not be counted as a reference: the turret would then hold itself
    // and never be destroyed.
    CComMemberObject<CTestElements> m_elements{static_cast<ITestTurret*>(this)};
};

class ClientCollection : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_destroyed = 0;
        ASSERT_EQ(S_OK, CComObject<CTestTurret>::CreateInstance(&turret));
        // CreateInstance returns an object with a count of zero, so the test takes its own
        // reference before using it.
        turret->AddRef();
        ASSERT_EQ(S_OK, turret->get_Elements(&elements));
    }
    void TearDown() override
    {
        // A test that gives up a reference early also nulls the pointer, which keeps it from being
        // released twice here.
        if (elements) elements->Release();
        if (turret) turret->Release();
    }

    CComObject<CTestTurret>* turret = nullptr;
    ITestElements* elements = nullptr;
};

// Returns -1 for a null pointer or an object without ITestElement. The caller's reference is left
// alone.
LONG NumberOf(IDispatch* item)
{
    CComQIPtr<ITestElement> element(item);
    LONG number = -1;
    if (element) element->get_Number(&number);
    return number;
}

TEST_F(ClientCollection, ItemsFromOneToFive)
{
    LONG count = 0;
    ASSERT_EQ(S_OK, elements->get_Count(&count));
    EXPECT_EQ(5, count);
    EXPECT_EQ(S_OK, elements->Refresh());
    for (LONG index : {0, 6, -1}) {
        // A junk value shows that get_Item itself writes null on failure. A raw pointer is used
        // because a smart pointer would try to release it.
        ITestElement* item = reinterpret_cast<ITestElement*>(8);
        EXPECT_EQ(E_FAIL, elements->get_Item(index, &item)) << index;
        EXPECT_EQ(nullptr, item);
    }
    for (LONG index = 1; index <= 5; ++index) {
        CComPtr<ITestElement> item;
        ASSERT_EQ(S_OK, elements->get_Item(index, &item));
        EXPECT_EQ(index, NumberOf(item));
    }
    EXPECT_EQ(E_POINTER, elements->get_Item(1, nullptr));
    EXPECT_EQ(E_POINTER, elements->get_Count(nullptr));
}

TEST_F(ClientCollection, EnumeratorEdges)
{
    CComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, elements->get__NewEnum(&unknown));
    CComQIPtr<IEnumVARIANT> items(unknown);
    ASSERT_TRUE(items);
    VARIANT got[10];
    for (VARIANT& v : got) VariantInit(&v);
    ULONG fetched = 99;
    // Asking for 10 yields the 5 there are, with S_FALSE for the shortfall and the true number in
    // fetched.
    EXPECT_EQ(S_FALSE, items->Next(10, got, &fetched));
    EXPECT_EQ(5u, fetched);
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(LONG(i + 1), NumberOf(got[i].pdispVal));
        // Frees the reference that Next put into the variant; left in place, it would keep the
        // turret alive.
        VariantClear(&got[i]);
    }
    EXPECT_EQ(E_FAIL, items->Next(0, got, &fetched));

    ASSERT_EQ(S_OK, items->Reset());
    // Skipping exactly to the end still succeeds; one more item gives S_FALSE.
    EXPECT_EQ(S_OK, items->Skip(5));
    ASSERT_EQ(S_OK, items->Reset());
    EXPECT_EQ(S_FALSE, items->Skip(6));

    // A clone goes on from the same place.
    ASSERT_EQ(S_OK, items->Reset());
    ASSERT_EQ(S_OK, items->Skip(2));
    CComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(S_OK, items->Clone(&clone));
    EXPECT_EQ(S_OK, clone->Next(1, got, &fetched));
    EXPECT_EQ(3, NumberOf(got[0].pdispVal));
    VariantClear(&got[0]);
}

// Every reference to an item or the collection counts on the owner.
TEST_F(ClientCollection, ItemLivesWhileItsOwnerIsHeld)
{
    CComPtr<ITestElement> item;
    ASSERT_EQ(S_OK, elements->get_Item(3, &item));
    elements->Release();
    elements = nullptr;
    EXPECT_EQ(2, turret->m_dwRef);  // the test's and the item's
    item.Release();
    EXPECT_EQ(1, turret->m_dwRef);
    EXPECT_EQ(0, g_destroyed);
    ASSERT_EQ(S_OK, turret->get_Elements(&elements));
    CComPtr<ITestElement> again;
    // The item outlives its own last reference because it belongs to the turret, so asking again
    // works.
    ASSERT_EQ(S_OK, elements->get_Item(3, &again));
    EXPECT_EQ(3, NumberOf(again));

    // The last reference to anything of the owner, here an item, ends it.
    elements->Release();
    elements = nullptr;
    turret->Release();
    turret = nullptr;
    EXPECT_EQ(0, g_destroyed);
    again.Release();
    EXPECT_EQ(1, g_destroyed);
}

}  // namespace
