// The lock events' connection point: a sink that drops the last reference to the firing
// object while it is called.
#include <gtest/gtest.h>

#include <utility>

#include "client/lock/lock_events_proxy.h"
#include "platform/com/runtime/single_interface_object.h"
#include "tests/client/root/root_fixture.h"

namespace kp::testing {
namespace {

// FinalRelease runs once the last reference is gone, so counting there shows when the object
// really ended.
class CLockFirer : public CComObjectRootEx<CComMultiThreadModel>,
                   public IConnectionPointContainerImpl<CLockFirer>,
                   public CProxy_ILockEvents<CLockFirer> {
public:
    BEGIN_COM_MAP(CLockFirer)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CLockFirer)
        CONNECTION_POINT_ENTRY(DIID__ILockEvents)
    END_CONNECTION_POINT_MAP()

    void FinalRelease() { ++s_ended; }
    // Static, so it can still be read after the object is gone. It is not reset, so tests compare
    // it with a value taken beforehand.
    static inline int s_ended = 0;
};

// Counts its calls; the first one releases `drop` once.
class DroppingSink final : public kp::com::OwnedSingleInterfaceObject<IDispatch> {
public:
    // Advising asks the sink for the event interface itself. Without this answer the connection
    // would be refused.
    bool AnswersAlso(REFIID riid) const override { return riid == DIID__ILockEvents; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        ++calls;
        // The pointer is cleared before the release, so a nested or later call cannot give up the
        // same reference twice.
        if (IUnknown* last = std::exchange(drop, nullptr)) {
            last->Release();
            // Looks at the static counter only, because the firer itself may already be gone here.
            endedInside = CLockFirer::s_ended != endedBefore;
        }
        return S_OK;
    }

    int calls = 0;
    IUnknown* drop = nullptr;
    int endedBefore = 0;
    bool endedInside = false;
};

using LockEventsProxyTest = RootTest;

TEST_F(LockEventsProxyTest, ASinkDroppingTheLastReferenceEndsTheObjectAfterEverySinkWasCalled)
{
    CComObject<CLockFirer>* firer = nullptr;
    ASSERT_EQ(S_OK, CComObject<CLockFirer>::CreateInstance(&firer));
    // CreateInstance hands the object over with a count of zero. This is the one reference the
    // test owns, and the first sink gives it up later.
    firer->AddRef();
    DroppingSink first, second;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(static_cast<IConnectionPointContainer*>(firer), &first, DIID__ILockEvents, &cookie));
    // The cookie is overwritten because neither connection is undone by hand; both end with the
    // object.
    ASSERT_EQ(S_OK, AtlAdvise(static_cast<IConnectionPointContainer*>(firer), &second, DIID__ILockEvents, &cookie));
    first.endedBefore = CLockFirer::s_ended;
    // No AddRef here: the test's own reference passes to the sink, so the test must not use firer
    // once the event has been fired.
    first.drop = static_cast<IConnectionPointContainer*>(firer);

    EXPECT_EQ(S_OK, firer->Fire_OnLockChanged(1));
    EXPECT_FALSE(first.endedInside) << "the object ended inside its own firing";
    // With a count of n before firing, the sink must still see n after its release, and n + 1 is
    // reached only by the time the call has returned.
    EXPECT_EQ(first.endedBefore + 1, CLockFirer::s_ended);
    EXPECT_EQ(1, second.calls);
    EXPECT_EQ(1u, first.RefCount());  // the ended object let go of its sinks
    EXPECT_EQ(1u, second.RefCount());
}

}  // namespace
}  // namespace kp::testing
