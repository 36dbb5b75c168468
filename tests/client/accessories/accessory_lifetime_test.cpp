// Creation, interfaces, aggregation and teardown of an accessory.
#include "tests/client/accessories/accessory_fixture.h"
#include "tests/client/support/counting_outer.h"

namespace kp::testing {
namespace {

// The parameter object in the variant holds a reference to the accessory, so the accessory
// outlives `drive` at the end of the inner block. Clearing the variant drops the last reference,
// and the live count falls from 1 to 0.
TEST_F(AccessoryTest, AKeptParameterObjectKeepsTheAccessoryAlive)
{
    ASSERT_EQ(0, TestLightPathDrive::Live().load());
    VARIANT value;
    {
        auto drive = Make<TestLightPathDrive>();
        ASSERT_EQ(S_OK, drive->get_Value(&value));
    }
    EXPECT_EQ(1, TestLightPathDrive::Live().load());
    // Still answers through its raw property.
    VARIANT read;
    VariantInit(&read);
    EXPECT_EQ(S_OK, static_cast<IKolParameter*>(value.pdispVal)->get_Value(&read));
    EXPECT_EQ(1, read.lVal);
    VariantClear(&value);
    EXPECT_EQ(0, TestLightPathDrive::Live().load());
}

TEST_F(AccessoryTest, InterfacesAnsweredAndTheLinkHidden)
{
    auto drive = Make<TestLightPathDrive>(false);
    void* p = nullptr;
    // The link interface is refused although the accessory can be linked, and the out pointer has
    // to be null after the refusal.
    EXPECT_EQ(E_NOINTERFACE, drive->QueryInterface(IID__IDeviceLink, &p));
    EXPECT_EQ(nullptr, p);
    void* first = nullptr;
    ASSERT_EQ(S_OK, drive->QueryInterface(IID_IScopeAccessory, &first));
    for (const IID* iid : {&IID_ITurretAccessory, &IID_ILightPathDrive, &IID_IDispatch, &IID_IUnknown}) {
        void* other = nullptr;
        ASSERT_EQ(S_OK, drive->QueryInterface(*iid, &other));
        // All these interfaces share one pointer with IScopeAccessory. Each successful query adds
        // a reference, which the Release below gives back; `first` keeps its own until the end.
        EXPECT_EQ(first, other);
        static_cast<IUnknown*>(other)->Release();
    }
    CComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(S_OK, drive->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)));
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_ILightPathDrive));
    EXPECT_EQ(E_NOINTERFACE, drive->QueryInterface(IID_IPositionAccessory, &p));
    static_cast<IUnknown*>(first)->Release();
}

TEST_F(AccessoryTest, AggregatedAccessoryCountsOnTheOuterObject)
{
    CountingOuter outer;
    IUnknown* inner = nullptr;
    // COM allows only IID_IUnknown to be requested when an object is created inside an outer one.
    // The pointer returned is the inner object's own IUnknown, which answers for itself and does
    // not count on the outer object.
    ASSERT_EQ(S_OK, TestLightPathDrive::_CreatorClass::CreateInstance(static_cast<IUnknown*>(&outer), IID_IUnknown,
                                                                        reinterpret_cast<void**>(&inner)));
    outer.inner = inner;
    EXPECT_EQ(1, TestLightPathDrive::Live().load());
    IUnknown* self = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)));
    EXPECT_EQ(inner, self);
    self->Release();
    const int before = outer.refs.load();
    ILightPathDrive* drive = nullptr;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_ILightPathDrive, reinterpret_cast<void**>(&drive)));
    EXPECT_EQ(before + 1, outer.refs.load());
    // The interface's IUnknown is the outer object.
    IUnknown* viaDrive = nullptr;
    ASSERT_EQ(S_OK, drive->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaDrive)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), viaDrive);
    viaDrive->Release();
    // So does a parameter object handed out by it.
    VARIANT value;
    ASSERT_EQ(S_OK, drive->get_Value(&value));
    // One reference comes from `drive` and one from the parameter object, both counted on the
    // outer object.
    EXPECT_EQ(before + 2, outer.refs.load());
    VariantClear(&value);
    drive->Release();
    EXPECT_EQ(before, outer.refs.load());
    // This has to come after the interface references are back at `before`; it is the release that
    // destroys the accessory.
    inner->Release();
    EXPECT_EQ(0, TestLightPathDrive::Live().load());
}

TEST_F(AccessoryTest, UnlinkedAndLinkedAccessoriesGoCleanly)
{
    {
        auto unlinked = Make<TestZDrive>(false);
        EXPECT_EQ(1, TestZDrive::Live().load());
    }
    EXPECT_EQ(0, TestZDrive::Live().load());

    device.p->AddRef();
    // Release returns the count that remains, so an AddRef and Release pair reads the device's
    // reference count without changing it.
    const ULONG alone = device.p->Release();
    {
        auto linked = Make<TestZDrive>();
        device.p->AddRef();
        EXPECT_EQ(alone + 1, device.p->Release());  // the link holds one
    }
    EXPECT_EQ(0, TestZDrive::Live().load());
    device.p->AddRef();
    EXPECT_EQ(alone, device.p->Release());
    EXPECT_TRUE(Sent().empty());  // teardown sends nothing
}

}  // namespace
}  // namespace kp::testing
