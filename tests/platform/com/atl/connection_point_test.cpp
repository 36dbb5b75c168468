// Connection points: finding them, advising and unadvising, firing while sinks come and go;
// and the simple dispatch event sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/runtime/object_disconnect.h"
#include "platform/com/runtime/single_interface_object.h"
#include "tests/platform/com/atl/atl_test_support.h"
#include "tests/platform/com/atl/test_counter.h"

namespace {

using kp::testing::AtlModule;
using kp::testing::CTestCounter;

// A counted dispatch sink that logs its events; it may unadvise itself (or advise another
// sink) from inside an event.
class Sink final : public kp::com::OwnedSingleInterfaceObject<IDispatch> {
public:
    // The log is borrowed and shared by the sinks of a test, so it records the order of events
    // across them.
    explicit Sink(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}

    // Clearing answers makes the sink deny the event interface, which is how a test gets Advise to
    // refuse it.
    bool AnswersAlso(REFIID riid) const override { return answers && riid == DIID__IAtlCounterEvents; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Reads the first argument as a BSTR without looking at its type, so this sink suits events
    // that carry text, such as OnChanged.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // Logs name, dispatch id and text, as in "a:1:one", before the connection list is changed.
        log_->push_back(name_ + ":" + std::to_string(id) + ":" + kp::bstr::ToUtf8(p->rgvarg[0].bstrVal));
        // Unadvise comes before Advise, so one event can both remove a sink and add another.
        HRESULT unadvised = unadviseFrom ? unadviseFrom->Unadvise(unadviseCookie) : S_OK;
        HRESULT advised = adviseInto ? adviseInto->Advise(adviseSink, &adviseCookie) : S_OK;
        EXPECT_EQ(S_OK, unadvised);
        EXPECT_EQ(S_OK, advised);
        // Cleared so that the changes happen once. Otherwise the next event would unadvise a
        // cookie that is already gone, and the check above would fail.
        unadviseFrom = nullptr;
        adviseInto = nullptr;
        return S_OK;
    }

    bool answers = true;
    DWORD cookie = 0;
    IConnectionPoint* unadviseFrom = nullptr;  // with unadviseCookie, once, during the next event
    DWORD unadviseCookie = 0;
    IConnectionPoint* adviseInto = nullptr;
    // Not owned by this sink; the test keeps it alive.
    IUnknown* adviseSink = nullptr;
    // Receives the cookie of adviseSink, not of this sink, so the test can unadvise the added sink
    // later.
    DWORD adviseCookie = 0;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

class ConnectionPoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        AtlModule();
        ASSERT_EQ(S_OK, CComObject<CTestCounter>::CreateInstance(&object));
        // The new object has a count of zero. Without this reference, the temporary container
        // pointer going out of scope could take the count back to zero and destroy it.
        object->AddRef();
        CComQIPtr<IConnectionPointContainer> container(static_cast<IAtlCounter*>(object));
        ASSERT_TRUE(container);
        ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IAtlCounterEvents, &point));
    }
    void TearDown() override
    {
        point.Release();
        // Null when a test has already dropped the object itself.
        if (object) object->Release();
    }
    CComObject<CTestCounter>* object = nullptr;
    CComPtr<IConnectionPoint> point;
    std::vector<std::string> log;
};

TEST_F(ConnectionPoint, FindAdviseUnadvise)
{
    CComQIPtr<IConnectionPointContainer> container(static_cast<IAtlCounter*>(object));
    CComPtr<IConnectionPoint> none;
    // IAtlCounter is the object's own interface and not one it fires events on, so there is no
    // connection point for it.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IAtlCounter, &none));
    EXPECT_EQ(nullptr, none.p);
    IID iid{};
    EXPECT_EQ(S_OK, point->GetConnectionInterface(&iid));
    EXPECT_EQ(DIID__IAtlCounterEvents, iid);
    CComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(S_OK, point->GetConnectionPointContainer(&back));
    EXPECT_EQ(container.p, back.p);

    Sink a("a", &log), b("b", &log), refuses("x", &log);
    refuses.answers = false;
    // Starts non-zero, so the zero below shows that a refused Advise clears the cookie.
    DWORD c = 1;
    EXPECT_EQ(CONNECT_E_CANNOTCONNECT, point->Advise(&refuses, &c));
    EXPECT_EQ(0u, c);
    EXPECT_EQ(E_POINTER, point->Advise(nullptr, &c));
    ASSERT_EQ(S_OK, point->Advise(&a, &a.cookie));
    ASSERT_EQ(S_OK, point->Advise(&b, &b.cookie));
    EXPECT_NE(a.cookie, b.cookie);
    // One reference is the sink's own and one belongs to the connection point; Unadvise must
    // return the latter.
    EXPECT_EQ(2u, a.RefCount());
    ASSERT_EQ(S_OK, point->Unadvise(a.cookie));
    EXPECT_EQ(1u, a.RefCount());
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(a.cookie));
    // The freed slot is reused, its cookie is not: the stale one cannot remove the new sink.
    DWORD again = 0;
    ASSERT_EQ(S_OK, point->Advise(&a, &again));
    EXPECT_NE(a.cookie, again);
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(a.cookie));
    EXPECT_EQ(2u, a.RefCount());

    // Sinks still advised when the object goes are released.
    back.Release();
    container.Release();
    point.Release();
    // The last reference, now that the container and point pointers are gone. The member is set to
    // null afterwards so that TearDown does not release it again.
    object->Release();
    object = nullptr;
    EXPECT_EQ(1u, a.RefCount());
    EXPECT_EQ(1u, b.RefCount());
}

// Changes the connection list from inside a running event. The loop must skip a sink removed
// before its turn, and a sink placed in a slot already passed must wait for the next event.
TEST_F(ConnectionPoint, FireWhileSinksUnadviseAndAdvise)
{
    Sink a("a", &log), b("b", &log), c("c", &log), late("late", &log);
    ASSERT_EQ(S_OK, point->Advise(&a, &a.cookie));
    ASSERT_EQ(S_OK, point->Advise(&b, &b.cookie));
    ASSERT_EQ(S_OK, point->Advise(&c, &c.cookie));
    a.unadviseFrom = point;  // a leaves during its own event
    a.unadviseCookie = a.cookie;
    b.unadviseFrom = point;  // b removes c before c's turn
    b.unadviseCookie = c.cookie;
    b.adviseInto = point;    // and adds a sink into a's freed slot, behind the loop
    b.adviseSink = &late;
    // a takes slot 0 and leaves; b in slot 1 then removes c from slot 2 and puts late into slot 0.
    // The loop goes on to slot 2, finds it empty and ends, so neither c nor late is called.
    EXPECT_EQ(S_OK, object->Fire_OnChanged(CComBSTR("one")));
    EXPECT_EQ((std::vector<std::string>{"a:1:one", "b:1:one"}), log);
    EXPECT_EQ(1u, a.RefCount());
    EXPECT_EQ(1u, c.RefCount());
    EXPECT_EQ(2u, late.RefCount());
    log.clear();
    EXPECT_EQ(S_OK, object->Fire_OnChanged(CComBSTR("two")));
    // late comes first because firing follows slot order, not the order of advising.
    EXPECT_EQ((std::vector<std::string>{"late:1:two", "b:1:two"}), log);
    EXPECT_EQ(S_OK, point->Unadvise(b.cookie));
    // b made this connection during its event, so the cookie for late is stored in b.
    EXPECT_EQ(S_OK, point->Unadvise(b.adviseCookie));
    EXPECT_EQ(1u, b.RefCount());
    EXPECT_EQ(1u, late.RefCount());
}

// Fields in order: calling convention, return type, parameter count and parameter types. Invoke
// converts incoming arguments to these types before it calls the handler.
const _ATL_FUNC_INFO kOnChangedInfo = {CC_STDCALL, VT_EMPTY, 1, {VT_BSTR}};
const _ATL_FUNC_INFO kOnCountInfo = {CC_STDCALL, VT_EMPTY, 1, {VT_I4}};

// The 1 identifies the event source and must match the first argument of the map entries below, or
// their handlers are not found.
class CCounterSink : public IDispEventSimpleImpl<1, CCounterSink, &DIID__IAtlCounterEvents> {
public:
    BEGIN_SINK_MAP(CCounterSink)
        SINK_ENTRY_INFO(1, DIID__IAtlCounterEvents, 1, OnChanged, &kOnChangedInfo)
        SINK_ENTRY_INFO(1, DIID__IAtlCounterEvents, 2, OnCount, &kOnCountInfo)
    END_SINK_MAP()

    void OnChanged(BSTR text) { events.push_back("changed:" + kp::bstr::ToUtf8(text)); }
    HRESULT OnCount(LONG n)
    {
        events.push_back("count:" + std::to_string(n));
        return S_OK;
    }
    std::vector<std::string> events;
};

// A global because the disconnect hook in the test captures nothing and needs somewhere to record
// its calls.
std::vector<IUnknown*> g_disconnected;

TEST_F(ConnectionPoint, SimpleEventSink)
{
    auto* sink = new CCounterSink;
    EXPECT_EQ(0xFEFEFEFEu, sink->m_dwEventCookie);
    // AddRef and Release both answer 1: the sink is not reference counted, so pointers to it do
    // not keep it alive and the test deletes it itself.
    EXPECT_EQ(1u, sink->AddRef());
    EXPECT_EQ(1u, sink->Release());
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    void* events = nullptr;
    EXPECT_EQ(S_OK, sink->QueryInterface(DIID__IAtlCounterEvents, &events));
    EXPECT_EQ(identity.p, events);
    EXPECT_EQ(E_NOTIMPL, sink->GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr));

    ASSERT_EQ(S_OK, sink->DispEventAdvise(static_cast<IAtlCounter*>(object)));
    // A value other than 0xFEFEFEFE means connected; DispEventUnadvise puts the marker back.
    EXPECT_NE(0xFEFEFEFEu, sink->m_dwEventCookie);
    ASSERT_EQ(S_OK, object->put_Name(CComBSTR("renamed")));  // fires OnChanged

    auto invoke = [&](DISPID id, std::vector<CComVariant> args, UINT* argErr = nullptr) {
        // DISPPARAMS holds arguments last to first, hence the reverse iterators. The VARIANTs are
        // shallow copies: args still owns the strings and outlives the call, so the frame must not
        // clear them.
        std::vector<VARIANT> frame(args.rbegin(), args.rend());
        DISPPARAMS p{frame.data(), nullptr, UINT(frame.size()), 0};
        return sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, argErr);
    };
    EXPECT_EQ(S_OK, invoke(2, {CComVariant("12")}));  // coerced to the handler's LONG
    EXPECT_EQ(S_OK, invoke(9, {CComVariant(1)}));     // no handler: accepted, ignored
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, invoke(2, {}));
    // Starts at 7, so the 0 below proves that Invoke reported the position of the bad argument.
    UINT argErr = 7;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, invoke(2, {CComVariant("twelve")}, &argErr));
    EXPECT_EQ(0u, argErr);
    // The unknown id and both rejected calls must leave no entry.
    EXPECT_EQ((std::vector<std::string>{"changed:renamed", "count:12"}), sink->events);

    EXPECT_EQ(S_OK, sink->DispEventUnadvise(static_cast<IAtlCounter*>(object)));
    EXPECT_EQ(0xFEFEFEFEu, sink->m_dwEventCookie);
    ASSERT_EQ(S_OK, object->put_Name(CComBSTR("quiet")));
    EXPECT_EQ(2u, sink->events.size());

    // Deleting the sink disconnects it, so exported entries can be dropped.
    kp::com::AddDisconnectHook([](IUnknown* who) { g_disconnected.push_back(who); });
    // The address is saved first because identity is emptied before the delete. Afterwards it is
    // compared as a value and not dereferenced.
    IUnknown* expected = identity.p;
    identity.Release();
    delete sink;
    EXPECT_EQ(std::vector<IUnknown*>{expected}, g_disconnected);
    EXPECT_EQ(E_INVALIDARG, CoDisconnectObject(nullptr, 0));
}

}  // namespace
