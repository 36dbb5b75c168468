// Object wrappers: the creation steps, the release guard, interface maps and identity,
// aggregation through CComPolyObject, and the class factory.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/atl/atlcom.h"
#include "tests/platform/com/atl/atl_test_support.h"

// Checks how COM object wrappers create, count, aggregate and destroy a probe class. The probe
// writes its constructor, FinalConstruct, FinalRelease and destructor steps to a shared log, along
// with the module lock count, and the tests compare that log with the expected order. Globals
// choose whether construction throws or FinalConstruct fails, so the fixture resets them and
// records the starting lock count before each test. Creation goes through CComObject,
// CComPolyObject or a class factory, and the tests then drop their references and expect the lock
// count to be back where it began.
struct IFirst : IUnknown {
    virtual int First() = 0;

protected:
    ~IFirst() = default;
};
KP_DECLARE_IID(IFirst, "0D1C2B3A-0001-4000-8000-000000000001");

struct ISecond : IUnknown {
    virtual int Second() = 0;

protected:
    ~ISecond() = default;
};
KP_DECLARE_IID(ISecond, "0D1C2B3A-0002-4000-8000-000000000002");

// Appears in no interface map here, so asking for it exercises the E_NOINTERFACE paths.
struct IMissing : IUnknown {};
KP_DECLARE_IID(IMissing, "0D1C2B3A-0003-4000-8000-000000000003");

namespace {

using kp::testing::AtlModule;

std::vector<std::string> g_log;
HRESULT g_finalConstructResult = S_OK;
// Read by the CProbe constructor before it logs, so a throwing construction leaves g_log empty.
bool g_throwInConstructor = false;

// The cast to unsigned prints a negative count as its two's complement bits: -1073741823 becomes
// "C0000001". Eight digits and the terminator fit in the 16 bytes.
std::string Hex(LONG v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08X", unsigned(v));
    return b;
}

class CProbe : public CComObjectRootEx<CComMultiThreadModel>, public IFirst, public ISecond {
public:
    // Entry order matters: a query for IUnknown returns the first entry's pointer, so IFirst must
    // stay first for InterfaceMapIdentity to hold.
    BEGIN_COM_MAP(CProbe)
        COM_INTERFACE_ENTRY(IFirst)
        COM_INTERFACE_ENTRY(ISecond)
        COM_INTERFACE_ENTRY_AGILE()
    END_COM_MAP()

    CProbe()
    {
        if (g_throwInConstructor) throw std::runtime_error("member failed");
        // This base constructor runs before the wrapper's constructor body takes the module lock,
        // so it logs the count from before creation.
        g_log.push_back("ctor lock=" + std::to_string(AtlModule().GetLockCount()));
    }
    // The wrapper's destructor body has already given the lock back when this base destructor
    // runs, so the count logged is the one without this object.
    ~CProbe() { g_log.push_back("dtor lock=" + std::to_string(AtlModule().GetLockCount())); }

    HRESULT FinalConstruct()
    {
        g_log.push_back("FinalConstruct ref=" + std::to_string(m_dwRef) +
                        " lock=" + std::to_string(AtlModule().GetLockCount()));
        // Without the temporary reference this would destroy the object.
        IFirst* self = nullptr;
        // Under CComObject the count goes 1, 2, 1 here. Starting from 0 it would go 0, 1, 0, and
        // the Release would delete the object in the middle of its creation.
        if (SUCCEEDED(QueryInterface(IID_IFirst, reinterpret_cast<void**>(&self)))) self->Release();
        return g_finalConstructResult;
    }
    void FinalRelease()
    {
        g_log.push_back("FinalRelease ref=" + Hex(m_dwRef) + " lock=" + std::to_string(AtlModule().GetLockCount()));
        // The wrapper has set the count to C0000001 by now, so this pair moves it to C0000002 and
        // back. It never passes through zero, so the nested Release does not start a second
        // destruction.
        AddRef();  // references taken during teardown must not destroy twice
        Release();
    }

    int First() override { return 1; }
    int Second() override { return 2; }
};

class ComObject : public ::testing::Test {
protected:
    // The globals outlive a test, so each one starts by resetting them. The lock baseline is read
    // after AtlModule() has been called, and Locks() reports the difference from it.
    void SetUp() override
    {
        AtlModule();
        g_log.clear();
        g_finalConstructResult = S_OK;
        g_throwInConstructor = false;
        baseLock_ = AtlModule().GetLockCount();
    }
    LONG Locks() const { return AtlModule().GetLockCount() - baseLock_; }
    LONG baseLock_ = 0;
};

TEST_F(ComObject, CreationLifetimeAndReleaseGuard)
{
    int unlocksBefore = AtlModule().unlocks;
    CComObject<CProbe>* p = nullptr;
    // CreateInstance hands back an object with a count of zero, so p owns nothing until the AddRef
    // below.
    ASSERT_EQ(S_OK, CComObject<CProbe>::CreateInstance(&p));
    EXPECT_EQ(0, p->m_dwRef);  // no reference until the caller takes one
    EXPECT_EQ(1, Locks());
    EXPECT_EQ((std::vector<std::string>{"ctor lock=" + std::to_string(baseLock_),
                                        "FinalConstruct ref=1 lock=" + std::to_string(baseLock_ + 1)}),
              g_log);
    EXPECT_EQ(1u, p->AddRef());
    // Drops the creation entries so that the next comparison sees teardown alone.
    g_log.clear();
    EXPECT_EQ(0u, p->Release());
    // FinalRelease still runs under the object's lock, and the destructor logs after it is gone.
    // With a baseline of 0 the entries read lock=1, then lock=0.
    EXPECT_EQ((std::vector<std::string>{"FinalRelease ref=C0000001 lock=" + std::to_string(baseLock_ + 1),
                                        "dtor lock=" + std::to_string(baseLock_)}),
              g_log);
    EXPECT_EQ(0, Locks());
    EXPECT_EQ(unlocksBefore + 1, AtlModule().unlocks);  // through the overridden Unlock
    EXPECT_EQ(E_POINTER, CComObject<CProbe>::CreateInstance(nullptr));
}

struct CreationCase {
    const char* name;
    HRESULT finalConstruct;
    bool throwInConstructor;
    const IID* ask;
    HRESULT expected;
    // {L+1} stands for the count once the object holds its own lock. The baseline is known only at
    // run time, so the test body fills in both marks.
    std::vector<std::string> log;  // {L}: the lock count before creation
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CreationCase. Failure messages then show the case name instead of raw bytes.
void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.name; }


class Creation : public ComObject, public ::testing::WithParamInterface<CreationCase> {};

// Whatever step fails, the creator must return the expected code, null the out pointer, destroy
// what it had built and leave the lock count unchanged.
TEST_P(Creation, FailedCreationDestroysAndUnlocks)
{
    const CreationCase& c = GetParam();
    g_finalConstructResult = c.finalConstruct;
    g_throwInConstructor = c.throwInConstructor;
    // A non-null start value, so the null check below proves that the creator wrote to it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.expected, CComCreator<CComObject<CProbe>>::CreateInstance(nullptr, *c.ask, &out));
    EXPECT_EQ(nullptr, out);
    std::vector<std::string> expected;
    for (std::string line : c.log) {
        // Swaps each mark for its number: with a baseline of 3, "FinalConstruct ref=1 lock={L+1}"
        // becomes "FinalConstruct ref=1 lock=4". The replacement holds no mark, so the search loop
        // ends.
        for (auto [mark, value] : {std::pair{"{L+1}", baseLock_ + 1}, std::pair{"{L}", baseLock_}})
            for (size_t at; (at = line.find(mark)) != std::string::npos;) line.replace(at, std::strlen(mark), std::to_string(value));
        expected.push_back(line);
    }
    EXPECT_EQ(expected, g_log);
    EXPECT_EQ(0, Locks());
}

// The throwing case expects no log at all: the constructor throws before its entry, and C++ runs
// no destructor for an object whose constructor did not finish. The other two cases get past
// FinalConstruct's entry and so must log the full teardown.
INSTANTIATE_TEST_SUITE_P(
    Table, Creation,
    ::testing::Values(
        CreationCase{"FinalConstructFails", E_ACCESSDENIED, false, &IID_IFirst, E_ACCESSDENIED,
                     {"ctor lock={L}", "FinalConstruct ref=1 lock={L+1}", "FinalRelease ref=C0000001 lock={L+1}", "dtor lock={L}"}},
        CreationCase{"ConstructorThrows", S_OK, true, &IID_IFirst, E_OUTOFMEMORY, {}},
        CreationCase{"InterfaceMissing", S_OK, false, &IID_IMissing, E_NOINTERFACE,
                     {"ctor lock={L}", "FinalConstruct ref=1 lock={L+1}", "FinalRelease ref=C0000001 lock={L+1}", "dtor lock={L}"}}),
    [](const ::testing::TestParamInfo<CreationCase>& i) { return std::string(i.param.name); });

TEST_F(ComObject, InterfaceMapIdentity)
{
    IFirst* first = nullptr;
    ASSERT_EQ(S_OK, CComCreator<CComObject<CProbe>>::CreateInstance(nullptr, IID_IFirst, reinterpret_cast<void**>(&first)));
    CComQIPtr<ISecond> second(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(2, second->Second());
    // Nothing compares these two; they hold two more references, which are dropped below before
    // the last one.
    CComQIPtr<IUnknown> a(first), b(second.p);
    CComPtr<IUnknown> viaFirst, viaSecond, agile;
    EXPECT_EQ(S_OK, first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaFirst)));
    EXPECT_EQ(S_OK, second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaSecond)));
    EXPECT_EQ(viaFirst.p, viaSecond.p);
    EXPECT_EQ(static_cast<IUnknown*>(first), viaFirst.p);  // IUnknown is the first entry
    EXPECT_EQ(S_OK, second->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(&agile)));
    EXPECT_EQ(viaFirst.p, agile.p);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, first->QueryInterface(IID_IMissing, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(E_POINTER, first->QueryInterface(IID_IFirst, nullptr));
    // Seven references are out at this point: first, second, a, b, viaFirst, viaSecond and agile.
    // Six go here, so the object must survive until agile lets go.
    second.Release();
    first->Release();
    viaFirst.Release();
    viaSecond.Release();
    a.Release();
    b.Release();
    g_log.clear();
    agile.Release();  // the last reference
    EXPECT_EQ(2u, g_log.size());
    EXPECT_EQ(0, Locks());
}

// A hand-written outer object that aggregates a CComPolyObject<CProbe> and hands out its
// IFirst; ISecond it does not expose.
class Outer final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // The inner object takes the reference for this pointer, and its AddRef comes back to this
        // outer object, so none is added here. The null check matters during creation, when the
        // probe's FinalConstruct asks for IFirst before inner has been set.
        if (riid == IID_IFirst && inner) return inner->QueryInterface(riid, ppv);
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    // Counts without deleting, because the tests keep Outer on the stack.
    ULONG Release() override { return ULONG(--refs); }
    int refs = 1;
    // The inner object's own IUnknown, which does not delegate. It is a raw pointer, so the test
    // that filled it must release it while the outer object is still alive.
    IUnknown* inner = nullptr;
};

TEST_F(ComObject, PolyObjectAggregated)
{
    Outer outer;
    // An aggregated creation has to ask for IUnknown; that is the one pointer through which the
    // outer object controls the inner one's lifetime.
    ASSERT_EQ(S_OK, CComCreator<CComPolyObject<CProbe>>::CreateInstance(&outer, IID_IUnknown,
                                                                      reinterpret_cast<void**>(&outer.inner)));
    EXPECT_EQ(1, outer.refs);
    IFirst* first = nullptr;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IFirst, reinterpret_cast<void**>(&first)));
    EXPECT_EQ(2, outer.refs);  // the inner interface counts on the outer object
    EXPECT_EQ(1, first->First());
    // Asked through an inner interface, IUnknown and everything else go to the outer object.
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
    identity->Release();
    void* second = nullptr;
    // CProbe does implement ISecond, but the question goes to Outer, which does not expose it.
    EXPECT_EQ(E_NOINTERFACE, first->QueryInterface(IID_ISecond, &second));
    first->Release();
    EXPECT_EQ(1, outer.refs);
    // The inner object's own IUnknown answers IUnknown as itself and the map for the rest.
    IUnknown* innerSelf = nullptr;
    ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerSelf)));
    EXPECT_EQ(outer.inner, innerSelf);
    innerSelf->Release();
    EXPECT_EQ(1, Locks());
    g_log.clear();
    // References taken through IFirst were counted on the outer object, so the inner count is just
    // the one from creation and drops to 0.
    EXPECT_EQ(0u, outer.inner->Release());
    EXPECT_EQ(2u, g_log.size());  // FinalRelease and destructor
    EXPECT_EQ(0, Locks());
}

// With no outer object the same wrapper acts as its own identity, so ISecond can now be reached
// from IUnknown, unlike in the aggregated case.
TEST_F(ComObject, PolyObjectStandAlone)
{
    IFirst* first = nullptr;
    ASSERT_EQ(S_OK, CComCreator<CComPolyObject<CProbe>>::CreateInstance(nullptr, IID_IFirst,
                                                                      reinterpret_cast<void**>(&first)));
    CComPtr<IUnknown> viaFirst;
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaFirst)));
    CComPtr<ISecond> second;
    ASSERT_EQ(S_OK, viaFirst->QueryInterface(IID_ISecond, reinterpret_cast<void**>(&second)));
    CComPtr<IUnknown> viaSecond;
    ASSERT_EQ(S_OK, second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaSecond)));
    EXPECT_EQ(viaFirst.p, viaSecond.p);
    first->Release();
    viaFirst.Release();
    viaSecond.Release();
    g_log.clear();
    second.Release();
    EXPECT_EQ(2u, g_log.size());
    EXPECT_EQ(0, Locks());
}

// The interface id merely fills the class id parameter; the test calls the creators directly and
// looks nothing up by it.
class CAggregatable : public CProbe, public CComCoClass<CAggregatable, &IID_IFirst> {};
class CNotAggregatable : public CProbe, public CComCoClass<CNotAggregatable, &IID_IFirst> {
public:
    // Replaces the creator inherited from CComCoClass with one that refuses a non-null outer
    // object.
    DECLARE_NOT_AGGREGATABLE(CNotAggregatable)
};

TEST_F(ComObject, ClassFactory)
{
    CComPtr<IClassFactory> factory;
    // The first argument is normally the outer object. For a class factory it carries the address
    // of the creator function that the factory later calls to make instances.
    ASSERT_EQ(S_OK, CAggregatable::_ClassFactoryCreatorClass::CreateInstance(
                        reinterpret_cast<void*>(&CAggregatable::_CreatorClass::CreateInstance), IID_IClassFactory,
                        reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(0, Locks());  // a class object does not keep the module locked
    Outer outer;
    void* out = reinterpret_cast<void*>(1);
    // Refused although the class can be aggregated, because an aggregating caller may ask for
    // nothing but IUnknown.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IFirst, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IFirst, nullptr));
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
    outer.inner->Release();
    CComPtr<IFirst> plain;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IFirst, reinterpret_cast<void**>(&plain)));
    // Must go before the LockServer checks, or Locks() would count this object as well as the
    // server lock.
    plain.Release();
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(1, Locks());
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(0, Locks());

    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CNotAggregatable::_CreatorClass::CreateInstance(&outer, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
}

}  // namespace
