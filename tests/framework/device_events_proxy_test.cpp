// The event proxies: OnStatusChanged reaches every advised sink through IDispatch::Invoke.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/device_events_proxy.h"
#include "platform/com/runtime/single_interface_object.h"
#include "tests/framework/fw_test_classes.h"

namespace {

// A bare event source: the connection point map gives it the list of sinks, and the proxy base
// walks that list when an event is fired.
class CFwDevice : public CComObjectRootEx<CComMultiThreadModel>,
                  public IConnectionPointContainerImpl<CFwDevice>,
                  public CProxy_IDeviceEvents<CFwDevice> {
public:
    BEGIN_COM_MAP(CFwDevice)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CFwDevice)
        CONNECTION_POINT_ENTRY(DIID__IDeviceEvents)
    END_CONNECTION_POINT_MAP()

    void FinalRelease() { ++s_ended; }
    // Counts ended objects over the whole program, so a test compares it with a value read
    // beforehand, not with zero.
    static inline int s_ended = 0;
};

class CFwDeviceList : public CComObjectRootEx<CComMultiThreadModel>,
                      public IConnectionPointContainerImpl<CFwDeviceList>,
                      public CProxy_IDevicesEvents<CFwDeviceList> {
public:
    BEGIN_COM_MAP(CFwDeviceList)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CFwDeviceList)
        CONNECTION_POINT_ENTRY(DIID__IDevicesEvents)
    END_CONNECTION_POINT_MAP()
};

// One Invoke as the sink saw it, kept by value because the arguments belong to the caller and may
// be gone once the call returns.
struct Call {
    DISPID id;
    bool nullIid;
    WORD flags;
    UINT args;
    UINT named;
    VARTYPE vt;
    std::string text;
    bool copied;  // the sink got its own copy of the text
};

// Records each Invoke and answers `answer` in the result (VT_EMPTY: writes nothing).
class Sink final : public kp::com::OwnedSingleInterfaceObject<IDispatch> {
public:
    // A connection point asks an advised sink for the event interface's own id, so answering to
    // IDispatch alone would make Advise fail.
    bool AnswersAlso(REFIID riid) const override { return riid == DIID__IDeviceEvents || riid == DIID__IDevicesEvents; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        // Read before the argument count is looked at, so each firing has to carry at least one
        // argument.
        const VARIANT& arg = p->rgvarg[0];
        // The last field compares pointers, not text: a BSTR at another address than the fired one
        // means the proxy made a copy.
        calls.push_back({id, riid == IID_NULL, flags, p->cArgs, p->cNamedArgs, arg.vt,
                         arg.vt == VT_BSTR ? kp::bstr::ToUtf8(arg.bstrVal) : "", arg.bstrVal != fired});
        // Runs after the call is recorded, so the record stands even when the hook releases the
        // firing object.
        if (during) during();
        if (answer != VT_EMPTY && result) {
            // With VT_ERROR the code is read back as scode, which shares its storage with lVal in
            // the VARIANT union.
            result->vt = answer;
            result->lVal = answerCode;
        }
        // Invoke itself succeeds whatever `answer` says, so a failure reaches the proxy through
        // the result alone.
        return S_OK;
    }

    std::vector<Call> calls;
    // Borrowed, and only compared by address; Fire sets it anew for each firing and frees the
    // string afterwards.
    BSTR fired = nullptr;
    VARTYPE answer = VT_EMPTY;
    LONG answerCode = 0;
    std::function<void()> during;  // runs inside the call
};

class DeviceEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module object has to exist before the first COM object is created.
        kp::testing::FwModule();
        ASSERT_EQ(S_OK, CComObject<CFwDevice>::CreateInstance(&device));
        // CreateInstance hands out an object with a count of zero; this reference is the one
        // TearDown gives back.
        device->AddRef();
        CComQIPtr<IConnectionPointContainer> container(static_cast<IConnectionPointContainer*>(device));
        ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IDeviceEvents, &point));
    }
    void TearDown() override
    {
        point.Release();
        device->Release();
    }
    HRESULT Fire(const char* text, Sink* a, Sink* b)
    {
        // The string stays allocated until the firing is over, so a sink's copy cannot land at the
        // same address and pass for the original.
        BSTR t = kp::bstr::FromUtf8(text);
        a->fired = b->fired = t;
        HRESULT hr = device->Fire_OnStatusChanged(t);
        SysFreeString(t);
        return hr;
    }

    CComObject<CFwDevice>* device = nullptr;
    CComPtr<IConnectionPoint> point;
};

TEST_F(DeviceEvents, OnStatusChangedReachesTwoSinksWithDispid1)
{
    Sink a, b;
    DWORD ca = 0, cb = 0;
    ASSERT_EQ(S_OK, point->Advise(&a, &ca));
    ASSERT_EQ(S_OK, point->Advise(&b, &cb));
    // Only the second sink answers. 0x80004005 is E_FAIL, so the firing returns E_FAIL although
    // the first sink left its result empty.
    b.answer = VT_ERROR;
    b.answerCode = LONG(0x80004005u);

    EXPECT_EQ(E_FAIL, Fire("DEVICE LOCK STATUS: LOCKED", &a, &b));  // what the last sink answered
    for (Sink* s : {&a, &b}) {
        ASSERT_EQ(1u, s->calls.size());
        const Call& c = s->calls[0];
        EXPECT_EQ(1, c.id);
        EXPECT_TRUE(c.nullIid);
        EXPECT_EQ(DISPATCH_METHOD, c.flags);
        EXPECT_EQ(1u, c.args);
        EXPECT_EQ(0u, c.named);
        EXPECT_EQ(VT_BSTR, c.vt);
        EXPECT_EQ("DEVICE LOCK STATUS: LOCKED", c.text);
        EXPECT_TRUE(c.copied);
    }

    // A sink that leaves the result empty answers 0; an unadvised sink hears nothing more.
    ASSERT_EQ(S_OK, point->Unadvise(cb));
    EXPECT_EQ(S_OK, Fire("", &a, &b));
    EXPECT_EQ(2u, a.calls.size());
    EXPECT_EQ("", a.calls[1].text);
    EXPECT_EQ(1u, b.calls.size());
    ASSERT_EQ(S_OK, point->Unadvise(ca));
    // With no sink left the firing still succeeds, and the counts below are back at the one
    // reference each sink starts with.
    EXPECT_EQ(S_OK, Fire("nobody", &a, &b));
    EXPECT_EQ(1u, a.RefCount());
    EXPECT_EQ(1u, b.RefCount());
}

TEST_F(DeviceEvents, TheCollectionsConnectionPointTakesSinks)
{
    CComObject<CFwDeviceList>* list = nullptr;
    ASSERT_EQ(S_OK, CComObject<CFwDeviceList>::CreateInstance(&list));
    list->AddRef();
    Sink s;
    DWORD cookie = 0;
    EXPECT_EQ(S_OK, AtlAdvise(static_cast<IConnectionPointContainer*>(list), &s, DIID__IDevicesEvents, &cookie));
    // One reference is the test's own and one is the connection point's; Unadvise must give the
    // second back before the sink leaves the stack.
    EXPECT_EQ(2u, s.RefCount());
    EXPECT_EQ(S_OK, AtlUnadvise(static_cast<IConnectionPointContainer*>(list), DIID__IDevicesEvents, cookie));
    EXPECT_EQ(1u, s.RefCount());
    list->Release();
}

// A sink whose call drops the last reference to the firing object: the firing goes on to the
// next sink on a living object, and the object ends once the firing is over.
TEST(DeviceEventsLifetime, ASinkDroppingTheLastReferenceEndsTheObjectAfterTheFiring)
{
    kp::testing::FwModule();
    CComObject<CFwDevice>* device = nullptr;
    ASSERT_EQ(S_OK, CComObject<CFwDevice>::CreateInstance(&device));
    device->AddRef();
    Sink first, second;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(static_cast<IConnectionPointContainer*>(device), &first, DIID__IDeviceEvents, &cookie));
    // The first cookie is overwritten because neither sink is unadvised here: the object's end has
    // to release both.
    ASSERT_EQ(S_OK, AtlAdvise(static_cast<IConnectionPointContainer*>(device), &second, DIID__IDeviceEvents, &cookie));
    const int endedBefore = CFwDevice::s_ended;
    bool dropped = false;
    first.during = [&] {
        // exchange returns the old value, so the first call goes on to the Release and a repeated
        // call would return here instead of releasing twice.
        if (std::exchange(dropped, true)) return;
        // Gives up the test's only reference, so the object lives on just through what the firing
        // itself holds.
        device->Release();
        EXPECT_EQ(endedBefore, CFwDevice::s_ended) << "the object ended inside its own firing";
    };

    BSTR text = kp::bstr::FromUtf8("DEVICE DRIVE: LAST");
    EXPECT_EQ(S_OK, device->Fire_OnStatusChanged(text));
    SysFreeString(text);
    // The object is gone by now, so `device` must not be used after the firing.
    EXPECT_EQ(endedBefore + 1, CFwDevice::s_ended);
    ASSERT_EQ(1u, second.calls.size());
    EXPECT_EQ("DEVICE DRIVE: LAST", second.calls[0].text);
    EXPECT_EQ(1u, first.RefCount());  // the ended object let go of its sinks
    EXPECT_EQ(1u, second.RefCount());
}

}  // namespace
