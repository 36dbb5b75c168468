// Calls between a client process and the probe server: activation, every parameter type,
// error information, and callbacks in both directions.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/atl/disp_event.h"
#include "platform/com/runtime/marshal_stream.h"
#include "platform/com/runtime/ocidl.h"
#include "platform/com/runtime/single_interface_object.h"
#include "platform/user/messages.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/automation/record_info.h"
#include "platform/com/automation/safearray.h"
#include "platform/testing/child_process.h"
#include "tests/integration/probe_client.h"

using kp::testing::ActivateProbe;
using kp::testing::Child;
using kp::testing::Eventually;
using kp::testing::ServerPid;
using kp::testing::TickSink;

namespace {

constexpr HRESULT kProbeFailure = HRESULT(0xE0110001u);

std::vector<std::string> Starts()
{
    std::ifstream in(kp::testing::Sandbox::Root() + "/starts");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

DISPID DispIdOf(IDispatch* target, const char16_t* name)
{
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(S_OK, target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    return id;
}

class ComCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        kp::testing::RegisterProbeServer();
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }
    void TearDown() override { CoUninitialize(); }
};

KP_TEST_CHILD(ActivateProbe)
{
    kp::testing::RegisterProbeServer();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    kp::testing::ChildSay("ready");
    kp::testing::ChildHear();
    HRESULT hr = S_OK;
    IRemoteProbe* probe = ActivateProbe(&hr);
    LONG pid = 0;
    if (probe) probe->Pid(&pid);
    kp::testing::ChildSay(probe ? "server " + std::to_string(pid) : "failed " + std::to_string(uint32_t(hr)));
    kp::testing::ChildHear();
    if (probe) probe->Release();
    return 0;
}

TEST_F(ComCalls, EightClientsActivatingAtOnceStartOneServer)
{
    std::vector<Child> children;
    for (int i = 0; i < 8; ++i) children.push_back(Child::Start("ActivateProbe"));
    for (auto& c : children) c.ExpectLine("ready");
    for (auto& c : children) c.Say("go");
    std::set<std::string> servers;
    for (auto& c : children) {
        std::string line;
        ASSERT_TRUE(c.ReadLine(line, 40000));
        servers.insert(line);
    }
    ASSERT_EQ(1u, servers.size());
    std::vector<std::string> starts = Starts();
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ("server " + starts[0], *servers.begin());
    for (auto& c : children) c.Say("done");
    for (auto& c : children) EXPECT_EQ(0, c.Wait(20000));
}

// Records cross to the server process and back field by field, texts and nested records
// included; the caller owns what comes back.
TEST_F(ComCalls, RecordsRoundTripWithTheirTexts)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    ProbeRecord value{{21, SysAllocString(u"inner")}, 0.25, ProbeOn, SysAllocString(u"\u00e9t\u00e9")};
    ProbeRecord inout{{7, SysAllocString(u"kept")}, 1.0, ProbeOff, SysAllocString(u"old")};
    ProbeRecord out{};
    EXPECT_EQ(S_OK, probe->Record(value, &inout, &out));
    EXPECT_EQ(42, out.inner.code);
    EXPECT_EQ(std::u16string(u"\u00e9t\u00e9"), out.inner.text);
    EXPECT_EQ(std::u16string(u"inner"), out.note);
    EXPECT_EQ(0.25, out.ratio);
    EXPECT_EQ(ProbeOn, out.mode);
    EXPECT_EQ(7, inout.inner.code);
    EXPECT_EQ(std::u16string(u"kept"), inout.inner.text);
    EXPECT_EQ(std::u16string(u"replaced"), inout.note);
    for (ProbeRecord* r : {&value, &inout, &out}) {
        SysFreeString(r->inner.text);
        SysFreeString(r->note);
    }
    probe->Release();
}

// A proxy to the server's object marshalled to another thread of ours arrives as that proxy:
// its oid is the server's, which names nothing (or something else) in our own table.
TEST_F(ComCalls, AProxyMarshalledToAnotherThreadIsTheSameProxy)
{
    CComPtr<IRemoteProbe> probe;
    probe.Attach(ActivateProbe());
    ASSERT_TRUE(probe);
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IRemoteProbe, probe, &stream));
    HRESULT unmarshalled = E_FAIL;
    IRemoteProbe* arrived = nullptr;
    LONG pid = 0;
    std::thread other([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        unmarshalled = CoGetInterfaceAndReleaseStream(stream, IID_IRemoteProbe, reinterpret_cast<void**>(&arrived));
        if (arrived) arrived->Pid(&pid);
        CoUninitialize();
    });
    other.join();
    ASSERT_EQ(S_OK, unmarshalled);
    EXPECT_EQ(probe.p, arrived);
    EXPECT_EQ(ServerPid(probe), pid);
    if (arrived) arrived->Release();
}

// Records cross to the server late-bound and back: a record property put and read again,
// and a method with a record by value, one in a VARIANT reference and one returned.
TEST_F(ComCalls, RecordsCrossLateBoundBothWays)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    auto dispid = [&](const char16_t* name) { return DispIdOf(probe, name); };
    auto record = [](const GUID& guid, LONG code, const char16_t* text) {
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(S_OK, GetRecordInfoFromGuids(IID_NULL, 1, 0, 0, guid, &v.pRecInfo));
        v.vt = VT_RECORD;
        v.pvRecord = v.pRecInfo->RecordCreate();
        // Both records begin with a code and a text.
        *static_cast<ProbeInner*>(v.pvRecord) = {code, SysAllocString(text)};
        return v;
    };
    const GUID kRecord = kp::guid::Make("{8E1F3C20-5B7A-4D2E-9C41-6A0B3D5E7F11}");
    const GUID kInner = kp::guid::Make("{8E1F3C20-5B7A-4D2E-9C41-6A0B3D5E7F10}");
    auto fields = [](const VARIANT& v) -> ProbeRecord& { return *static_cast<ProbeRecord*>(v.pvRecord); };

    VARIANT kept = record(kRecord, 21, u"\u00e9t\u00e9");
    fields(kept).ratio = 0.5;
    fields(kept).note = SysAllocString(u"note");
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS putParams{&kept, &put, 1, 1};
    ASSERT_EQ(S_OK, probe->Invoke(dispid(u"Kept"), IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr,
                                  nullptr));
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT got;
    VariantInit(&got);
    ASSERT_EQ(S_OK, probe->Invoke(dispid(u"Kept"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr));
    ASSERT_EQ(VT_RECORD, got.vt);
    EXPECT_TRUE(got.pRecInfo->IsMatchingType(kept.pRecInfo));
    EXPECT_EQ(21, fields(got).inner.code);
    EXPECT_EQ(std::u16string(u"\u00e9t\u00e9"), fields(got).inner.text);
    EXPECT_EQ(0.5, fields(got).ratio);
    EXPECT_EQ(std::u16string(u"note"), fields(got).note);

    // Record(value, [in, out] inout) -> out: the code doubled, the texts swapped.
    VARIANT value = record(kRecord, 4, u"four");
    fields(value).note = SysAllocString(u"swapped");
    VARIANT inout = record(kRecord, 7, u"kept");
    VARIANT args[2] = {};
    args[0].vt = VT_BYREF | VT_VARIANT;
    args[0].pvarVal = &inout;
    args[1] = value;
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(S_OK, probe->Invoke(dispid(u"Record"), IID_NULL, 0, DISPATCH_METHOD, &params, &out, nullptr, nullptr));
    ASSERT_EQ(VT_RECORD, out.vt);
    EXPECT_EQ(8, fields(out).inner.code);
    EXPECT_EQ(std::u16string(u"swapped"), fields(out).inner.text);
    EXPECT_EQ(std::u16string(u"four"), fields(out).note);
    ASSERT_EQ(VT_RECORD, inout.vt);
    EXPECT_EQ(7, fields(inout).inner.code);
    EXPECT_EQ(std::u16string(u"replaced"), fields(inout).note);

    // The nested record's type where the outer one belongs: the server refuses it.
    VARIANT inner = record(kInner, 1, u"inner");
    DISPPARAMS wrong{&inner, &put, 1, 1};
    UINT argErr = 99;
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              probe->Invoke(dispid(u"Kept"), IID_NULL, 0, DISPATCH_PROPERTYPUT, &wrong, nullptr, nullptr, &argErr));
    EXPECT_EQ(0u, argErr);
    for (VARIANT* v : {&kept, &got, &value, &inout, &out, &inner}) EXPECT_EQ(S_OK, VariantClear(v));
    probe->Release();
}

TEST_F(ComCalls, EveryParameterTypeRoundTrips)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    EXPECT_NE(LONG(getpid()), ServerPid(probe));

    LONG sum = 0;
    double total = 0;
    EXPECT_EQ(S_OK, probe->Numbers(40, -2, 1.25, VARIANT_TRUE, ProbeOn, &sum, &total));
    EXPECT_EQ(40 - 2 + 1 + 7, sum);
    EXPECT_EQ(2.5, total);
    EXPECT_EQ(S_OK, probe->put_Mode(ProbeOn));
    ProbeMode mode = ProbeOff;
    EXPECT_EQ(S_OK, probe->get_Mode(&mode));
    EXPECT_EQ(ProbeOn, mode);

    // Null and empty BSTRs stay distinct both ways; the in-out value is replaced.
    struct {
        const char16_t* in;
        const char16_t* inout;
        const char16_t* expected;
    } texts[] = {
        {nullptr, u"old", u"null[|old]"},
        {u"", u"", u"[|]"},
        {u"\u00e9t\u00e9", nullptr, u"[\u00e9t\u00e9|null]"},
    };
    for (auto& t : texts) {
        BSTR in = t.in ? SysAllocString(t.in) : nullptr;
        BSTR inout = t.inout ? SysAllocString(t.inout) : nullptr;
        BSTR out = nullptr;
        EXPECT_EQ(S_OK, probe->Text(in, &inout, &out));
        EXPECT_EQ(std::u16string(t.expected), out ? out : u"<null>");
        EXPECT_EQ(std::u16string(u"replaced"), inout ? inout : u"<null>");
        SysFreeString(in);
        SysFreeString(inout);
        SysFreeString(out);
    }

    // A VARIANT holding the proxy goes back to the server as its own object, and comes back as
    // the same proxy identity.
    VARIANT in, result;
    VariantInit(&in);
    VariantInit(&result);
    in.vt = VT_DISPATCH;
    in.pdispVal = probe;
    EXPECT_EQ(S_OK, probe->Value(in, &result));
    ASSERT_EQ(VT_DISPATCH, result.vt);
    IUnknown *a = nullptr, *b = nullptr;
    result.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    probe->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    VariantClear(&result);

    IRemoteProbe* same = nullptr;
    EXPECT_EQ(S_OK, probe->Echo(probe, &same));
    EXPECT_EQ(probe, same);
    if (same) same->Release();

    in.vt = VT_ARRAY | VT_R8;
    in.parray = SafeArrayCreateVector(VT_R8, 0, 3);
    static_cast<double*>(in.parray->pvData)[2] = 7.5;
    EXPECT_EQ(S_OK, probe->Value(in, &result));
    ASSERT_EQ(VT_ARRAY | VT_R8, result.vt);
    EXPECT_EQ(3u, result.parray->rgsabound[0].cElements);
    EXPECT_EQ(7.5, static_cast<double*>(result.parray->pvData)[2]);
    VariantClear(&result);
    VariantClear(&in);

    probe->Release();
}

TEST_F(ComCalls, ErrorInformationAndTheOutValueArriveWithTheFailure)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    LONG untouched = -1;
    EXPECT_EQ(kProbeFailure, probe->Fail(kProbeFailure, &untouched));
    EXPECT_EQ(99, untouched);  // what the server wrote before it failed
    IErrorInfo* info = nullptr;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    BSTR description = nullptr, source = nullptr;
    GUID guid{};
    info->GetDescription(&description);
    info->GetSource(&source);
    info->GetGUID(&guid);
    EXPECT_EQ(std::u16string(u"the probe failed on purpose"), description ? description : u"");
    EXPECT_EQ(std::u16string(u"Probe.Server"), source ? source : u"");
    EXPECT_EQ(IID_IRemoteProbe, guid);
    SysFreeString(description);
    SysFreeString(source);
    info->Release();

    // A later successful call carries none.
    EXPECT_EQ(S_OK, probe->Empty());
    probe->Release();
}

// A failed call brings back every out value as the server left it, of every kind, whatever
// the failure code; the caller owns what came back.
TEST_F(ComCalls, AFailedCallBringsBackEveryOutValueTheServerLeft)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    for (HRESULT code : {kProbeFailure, E_FAIL, HRESULT(0xE01104BBu)}) {
        SCOPED_TRACE(code);
        LONG number = 55;
        BSTR text = nullptr;
        IRemoteProbe* itf = nullptr;
        VARIANT value;
        VariantInit(&value);
        ProbeRecord record{};
        ProbeRecord inout{{3, SysAllocString(u"kept")}, 0.5, ProbeOn, SysAllocString(u"mine")};
        EXPECT_EQ(code, probe->FailWithOuts(code, &number, &text, &itf, &value, &record, &inout));
        EXPECT_EQ(-1, number);
        EXPECT_EQ(std::u16string(u"left"), text ? text : u"<null>");
        ASSERT_NE(nullptr, itf);
        EXPECT_EQ(ServerPid(probe), ServerPid(itf));
        IUnknown *a = nullptr, *b = nullptr;
        itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        probe->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        EXPECT_EQ(a, b);  // the server handed back the object the call was made on
        a->Release();
        b->Release();
        itf->Release();
        ASSERT_EQ(VT_BSTR, value.vt);
        EXPECT_EQ(std::u16string(u"variant"), value.bstrVal);
        EXPECT_EQ(-1, record.inner.code);
        EXPECT_EQ(std::u16string(u"inner"), record.inner.text ? record.inner.text : u"<null>");
        EXPECT_EQ(std::u16string(u"note"), record.note ? record.note : u"<null>");
        EXPECT_EQ(3, inout.inner.code);
        EXPECT_EQ(std::u16string(u"kept"), inout.inner.text ? inout.inner.text : u"<null>");
        EXPECT_EQ(std::u16string(u"failed"), inout.note ? inout.note : u"<null>");
        SysFreeString(text);
        VariantClear(&value);
        for (ProbeRecord* r : {&record, &inout}) {
            SysFreeString(r->inner.text);
            SysFreeString(r->note);
        }
    }
    probe->Release();
}

// Late-bound calls carry by-reference arguments to the server and bring back what it left
// there: a typed reference, a VARIANT reference, and an in-out one whose old value the call
// replaces (the caller's old BSTR is freed, the new one is the caller's).
TEST_F(ComCalls, LateBoundReferenceArgumentsComeBackWithTheServersValues)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    auto dispid = [&](const char16_t* name) { return DispIdOf(probe, name); };

    // Text(in, [in, out] inout) -> "[in|inout]"; inout becomes "replaced".
    for (bool asVariant : {false, true}) {
        SCOPED_TRACE(asVariant ? "VARIANT reference" : "BSTR reference");
        BSTR inout = SysAllocString(u"old");
        VARIANT inoutVariant;
        VariantInit(&inoutVariant);
        inoutVariant.vt = VT_BSTR;
        inoutVariant.bstrVal = SysAllocString(u"older");
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[1].vt = VT_BSTR;
        args[1].bstrVal = SysAllocString(u"in");
        if (asVariant) {
            args[0].vt = VT_BYREF | VT_VARIANT;
            args[0].pvarVal = &inoutVariant;
        } else {
            args[0].vt = VT_BYREF | VT_BSTR;
            args[0].pbstrVal = &inout;
        }
        DISPPARAMS params{args, nullptr, 2, 0};
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(S_OK, probe->Invoke(dispid(u"Text"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                      &result, nullptr, nullptr));
        ASSERT_EQ(VT_BSTR, result.vt);
        EXPECT_EQ(std::u16string(asVariant ? u"[in|older]" : u"[in|old]"), result.bstrVal);
        if (asVariant) {
            ASSERT_EQ(VT_BSTR, inoutVariant.vt);
            EXPECT_EQ(std::u16string(u"replaced"), inoutVariant.bstrVal);
        } else {
            EXPECT_EQ(std::u16string(u"replaced"), inout ? inout : u"<null>");
        }
        VariantClear(&result);
        VariantClear(&args[1]);
        VariantClear(&inoutVariant);
        SysFreeString(inout);
    }

    // Numbers(a, b, c, d, e, [out] sum) -> total: a pure out reference of a number.
    LONG sum = -5;
    VARIANT args[6];
    for (VARIANT& a : args) VariantInit(&a);
    args[5].vt = VT_I4, args[5].lVal = 40;
    args[4].vt = VT_I2, args[4].iVal = -2;
    args[3].vt = VT_R8, args[3].dblVal = 1.25;
    args[2].vt = VT_BOOL, args[2].boolVal = VARIANT_TRUE;
    args[1].vt = VT_I4, args[1].lVal = ProbeOn;
    args[0].vt = VT_BYREF | VT_I4, args[0].plVal = &sum;
    DISPPARAMS params{args, nullptr, 6, 0};
    VARIANT total;
    VariantInit(&total);
    EXPECT_EQ(S_OK, probe->Invoke(dispid(u"Numbers"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &total,
                                  nullptr, nullptr));
    EXPECT_EQ(40 - 2 + 1 + 7, sum);
    ASSERT_EQ(VT_R8, total.vt);
    EXPECT_EQ(2.5, total.dblVal);
    probe->Release();
}

// An exception that escapes a server method fails that call only: the client gets
// RPC_E_SERVERFAULT with its out value untouched, and the server goes on serving.
TEST_F(ComCalls, AMethodThatThrowsFailsWithServerFaultAndTheServerServesOn)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    const LONG server = ServerPid(probe);
    for (LONG kind : {0, 1}) {
        LONG written = 55;
        EXPECT_EQ(RPC_E_SERVERFAULT, probe->Throw(kind, &written));
        EXPECT_EQ(55, written);
        EXPECT_EQ(S_OK, probe->Empty());
    }
    EXPECT_EQ(server, ServerPid(probe));
    LONG sum = 0;
    double total = 0;
    EXPECT_EQ(S_OK, probe->Numbers(1, 2, 1.5, VARIANT_FALSE, ProbeOff, &sum, &total));
    EXPECT_EQ(3, sum);
    probe->Release();
}

// The server's main thread calls a client sink while the client thread waits inside its own
// call to the server: an agile sink runs on the client's pool, an STA sink in the waiting
// thread's modal wait.
TEST_F(ComCalls, EventsFromTheServerMainThreadReachTheSinkDuringTheClientsCall)
{
    // The server keeps every advised sink until it ends, so they outlive the test.
    static TickSink agileSink(true), staSink(false);
    IRemoteProbe* keeper = ActivateProbe();  // one server for both rounds
    ASSERT_NE(nullptr, keeper);
    for (bool sta : {false, true}) {
        SCOPED_TRACE(sta ? "STA sink" : "agile sink");
        std::thread([&] {
            CoInitializeEx(nullptr, sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
            TickSink& sink = sta ? staSink : agileSink;
            IRemoteProbe* probe = ActivateProbe();
            ASSERT_NE(nullptr, probe);
            EXPECT_EQ(S_OK, probe->Advise(&sink));
            LONG lastFailure = -1;
            EXPECT_EQ(S_OK, probe->Fire(3, &lastFailure));
            EXPECT_EQ(0, lastFailure);
            EXPECT_EQ(3, sink.ticks.load());
            if (sta) EXPECT_EQ(GetCurrentThreadId(), sink.lastThread.load());
            else EXPECT_NE(GetCurrentThreadId(), sink.lastThread.load());
            probe->Release();
            CoUninitialize();
        }).join();
    }
    keeper->Release();
}

// Runs the thread's messages (an STA's incoming calls and releases) until `condition` holds.
bool PumpUntil(const std::function<bool()>& condition)
{
    return Eventually([&] {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        return condition();
    });
}

LONG Sinks(IProbeSource* source)
{
    LONG n = -1;
    EXPECT_EQ(S_OK, source->get_Sinks(&n));
    return n;
}

// A client sink advised on a framework connection point of the server through
// FindConnectionPoint and Advise: the server's main thread fires it while the client thread is
// inside its call to the server; Unadvise stops the events and gives the server's reference back.
TEST_F(ComCalls, ConnectionPointEventsReachTheClientSinkUntilUnadvise)
{
    IRemoteProbe* keeper = ActivateProbe();  // one server for both rounds
    ASSERT_NE(nullptr, keeper);
    for (bool sta : {false, true}) {
        SCOPED_TRACE(sta ? "STA sink" : "agile sink");
        std::thread([&] {
            CoInitializeEx(nullptr, sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
            TickSink sink(!sta), deaf(!sta, false);
            {
                IRemoteProbe* probe = ActivateProbe();
                ASSERT_NE(nullptr, probe);
                CComPtr<IProbeSource> source;
                ASSERT_EQ(S_OK, probe->Source(&source));
                probe->Release();
                CComPtr<IConnectionPointContainer> container;
                ASSERT_EQ(S_OK, source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)));
                CComPtr<IConnectionPoint> point;
                EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IRemoteProbe, &point));
                ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IProbeEvents, &point));
                IID iid{};
                EXPECT_EQ(S_OK, point->GetConnectionInterface(&iid));
                EXPECT_EQ(DIID__IProbeEvents, iid);

                DWORD cookie = 0, none = 0;
                EXPECT_EQ(CONNECT_E_CANNOTCONNECT, point->Advise(static_cast<IDispatch*>(&deaf), &none));
                ASSERT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(&sink), &cookie));
                EXPECT_EQ(1, Sinks(source));
                LONG lastFailure = -1;
                EXPECT_EQ(S_OK, source->Fire(3, &lastFailure));
                EXPECT_EQ(0, lastFailure);
                EXPECT_EQ(3, sink.ticks.load());
                if (sta) EXPECT_EQ(GetCurrentThreadId(), sink.lastThread.load());
                else EXPECT_NE(GetCurrentThreadId(), sink.lastThread.load());

                EXPECT_EQ(S_OK, point->Unadvise(cookie));
                EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(cookie));
                EXPECT_EQ(0, Sinks(source));
                EXPECT_EQ(S_OK, source->Fire(2, &lastFailure));
                EXPECT_EQ(3, sink.ticks.load());
            }
            // The server holds nothing of ours any more (the sinks live on this stack).
            EXPECT_TRUE(PumpUntil([&] { return sink.refs == 0 && deaf.refs == 0; }));
            CoUninitialize();
        }).join();
    }
    keeper->Release();
}

const _ATL_FUNC_INFO kOnTickInfo = {CC_STDCALL, VT_EMPTY, 1, {VT_I4}};

class EventSink : public IDispEventSimpleImpl<1, EventSink, &DIID__IProbeEvents> {
public:
    BEGIN_SINK_MAP(EventSink)
        SINK_ENTRY_INFO(1, DIID__IProbeEvents, 1, OnTick, &kOnTickInfo)
    END_SINK_MAP()
    void OnTick(LONG n)
    {
        last = n;
        ++ticks;
    }
    std::atomic<LONG> last{-1};
    std::atomic<int> ticks{0};
};

// The framework's own sink (not counted; its owner deletes it) advised with DispEventAdvise:
// deleted while still advised, the server's next event to it fails with RPC_E_DISCONNECTED
// instead of reaching freed memory, and the connection point keeps it until Unadvise.
TEST_F(ComCalls, AFrameworkSinkDeletedWhileAdvisedIsDisconnected)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    CComPtr<IProbeSource> source;
    ASSERT_EQ(S_OK, probe->Source(&source));
    auto* sink = new EventSink;
    ASSERT_EQ(S_OK, sink->DispEventAdvise(source));
    LONG lastFailure = -1;
    EXPECT_EQ(S_OK, source->Fire(2, &lastFailure));
    EXPECT_EQ(0, lastFailure);
    EXPECT_EQ(2, sink->ticks.load());
    EXPECT_EQ(1, sink->last.load());
    delete sink;
    EXPECT_EQ(S_OK, source->Fire(1, &lastFailure));
    EXPECT_EQ(RPC_E_DISCONNECTED, lastFailure);
    EXPECT_EQ(1, Sinks(source));
    source.Release();
    probe->Release();
}

// The client's side of the lock: the server advises its own sink here during a client's call.
class LockClient final : public kp::com::OwnedSingleInterfaceObject<IProbeClient, IDispatch, IAgileObject> {
public:
    LockClient() : OwnedSingleInterfaceObject(0) {}
    HRESULT GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT AdviseLock(IDispatch* s) override
    {
        if (!s) return E_POINTER;
        s->AddRef();
        sink = s;
        return S_OK;
    }
    HRESULT Refresh()
    {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        return sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    IDispatch* sink = nullptr;
};

TEST_F(ComCalls, ServerSinkOnTheClientWorksAndItsDeletionInFlightGivesDisconnected)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    LockClient client;
    ASSERT_EQ(S_OK, probe->LockOn(&client));
    ASSERT_NE(nullptr, client.sink);
    EXPECT_EQ(S_OK, client.Refresh());
    LONG events = 0;
    EXPECT_EQ(S_OK, probe->get_LockEvents(&events));
    EXPECT_EQ(1, events);

    // The server's main thread is busy and then deletes the sink; a refresh queued meanwhile
    // (or arriving after) finds it gone.
    std::thread dropper([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(S_OK, probe->DropLockSinkAfter(300));
        CoUninitialize();
    });
    EXPECT_TRUE(Eventually([] { return std::ifstream(kp::testing::Sandbox::Root() + "/busy").good(); }));
    EXPECT_EQ(RPC_E_DISCONNECTED, client.Refresh());
    dropper.join();
    EXPECT_EQ(RPC_E_DISCONNECTED, client.Refresh());
    EXPECT_EQ(S_OK, probe->get_LockEvents(&events));
    EXPECT_EQ(1, events);
    client.sink->Release();
    probe->Release();
}

KP_TEST_CHILD(ActivateAsNobody)
{
    if (setgid(65534) != 0 || setuid(65534) != 0) {
        kp::testing::ChildSay("no uid switch");
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = S_OK;
    IRemoteProbe* probe = ActivateProbe(&hr);
    if (probe) probe->Release();
    kp::testing::ChildSay(std::to_string(uint32_t(hr)));
    return 0;
}

TEST_F(ComCalls, AClientOfAnotherUserIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "switching the user id needs root";
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    Child other = Child::Start("ActivateAsNobody");
    std::string line;
    ASSERT_TRUE(other.ReadLine(line, 40000));
    EXPECT_NE(std::to_string(uint32_t(S_OK)), line);
    EXPECT_NE("no uid switch", line);
    EXPECT_EQ(0, other.Wait(20000));
    // The server still serves us, and nobody started a second one.
    EXPECT_EQ(S_OK, probe->Empty());
    EXPECT_EQ(1u, Starts().size());
    probe->Release();
}

}  // namespace
