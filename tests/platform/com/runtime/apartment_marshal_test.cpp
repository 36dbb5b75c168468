/*
 * Tests calls on a COM object from another apartment. A StaOwner thread owns a Probe and marshals
 * it into a stream; a test takes the interface out with Unmarshal, calls through it, releases it
 * and stops the thread. Probe's methods give results that show what arrived, on which thread they
 * ran and who owns the memory. Many tests end by checking that the probe's reference count is 0,
 * so that no proxy kept a reference, and DebugLines catches the diagnostic lines that some of them
 * look for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "idl/marshal_probe.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/base/process.h"
#include "platform/com/automation/dispatcher.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/automation/record_info.h"
#include "platform/com/automation/safearray.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/call_refusals.h"
#include "platform/com/runtime/object_disconnect.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/com/runtime/marshal_stream.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"

namespace {

// The top bit makes it a failure; the tests check that exactly this code reaches the caller.
constexpr HRESULT kProbeFailure = HRESULT(0xE0110001u);

// The object behind the calls. It lives inside a StaOwner or on a test's stack, so its count is
// only watched and never deletes it. Its methods compute their outs from what came in, and they
// copy, free or replace texts by the COM ownership rules.
class Probe final : public IProbe, public ISupportErrorInfo, public IAgileObject {
public:
    // agile makes the object answer to IAgileObject, which lets other apartments use it directly
    // instead of through a proxy.
    explicit Probe(bool agile) : agile_(agile) {}
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        // IUnknown is answered through the same base each time, because COM identity compares
        // IUnknown pointers and the three bases each have their own.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IProbe) *itf = static_cast<IProbe*>(this);
        else if (iid == IID_ISupportErrorInfo) *itf = static_cast<ISupportErrorInfo*>(this);
        else if (iid == IID_IAgileObject && agile_) *itf = static_cast<IAgileObject*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack
    // Type information and names are not answered here; late binding on the object itself works
    // through Invoke with known ids.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override
    {
        // Finds the description of IProbe by its id and lets the dispatcher make the call on this
        // object from it, so no member needs a case here.
        return kp::com::Dispatcher(*kp::com::FindInterface(IID_IProbe))
            .Invoke(static_cast<IProbe*>(this), id, riid, lcid, flags, params, result, excep, argErr);
    }
    // By COM convention a caller asks this before it relies on error information, so it covers the
    // interface whose Fail sets some.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_IProbe ? S_OK : S_FALSE; }

    // Each input shows in a result: 40, -2, VARIANT_TRUE and ProbeOn (7) give 40 - 2 + 1 + 7 = 46,
    // and 1.25 comes back doubled as 2.5. True counts as 1 here, not as its raw -1.
    HRESULT Numbers(LONG a, SHORT b, double c, VARIANT_BOOL d, ProbeMode e, LONG* sum, double* total) override
    {
        *sum = a + b + (d ? 1 : 0) + LONG(e);
        *total = c * 2;
        return S_OK;
    }
    // Joins both inputs into one text so that null and empty stay visible: a null in with old
    // gives null[|old], an empty one gives [|old].
    HRESULT Text(BSTR in, BSTR* inout, BSTR* out) override
    {
        std::u16string joined = std::u16string(in ? u"[" : u"null[") + (in ? in : u"") + u"|" + (*inout ? *inout : u"") + u"]";
        // The callee owns an in-out text during the call: it frees the old one and leaves a new
        // one for the caller. joined must be built first, as it reads the old text.
        SysFreeString(*inout);
        *inout = SysAllocString(u"replaced");
        *out = SysAllocString(joined.c_str());
        return S_OK;
    }
    // Echoes its argument as a copy of its own, which the caller must clear.
    HRESULT Value(VARIANT in, VARIANT* out) override { return VariantCopy(out, &in); }
    HRESULT Peer(IProbe* peer, IProbe** same) override
    {
        *same = peer;
        // The returned pointer needs its own reference, since the caller releases it separately
        // from peer.
        if (peer) peer->AddRef();
        return S_OK;
    }
    // Writes its out value and error information before it returns the given code, so a test can
    // see both arrive along with a failure.
    HRESULT Fail(LONG code, LONG* untouched) override
    {
        *untouched = 99;
        ICreateErrorInfo* create = nullptr;
        CreateErrorInfo(&create);
        create->SetSource(const_cast<LPOLESTR>(u"Probe.1"));
        create->SetDescription(const_cast<LPOLESTR>(u"it failed"));
        IErrorInfo* info = nullptr;
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        // SetErrorInfo keeps its own reference to the thread's error object, so both local ones
        // are released below.
        SetErrorInfo(0, info);
        info->Release();
        create->Release();
        return HRESULT(code);
    }
    HRESULT get_Mode(ProbeMode* mode) override
    {
        *mode = mode_;
        return S_OK;
    }
    HRESULT put_Mode(ProbeMode mode) override
    {
        mode_ = mode;
        return S_OK;
    }
    // Reports where the method body ran, which shows whether the call was switched to the owning
    // thread.
    HRESULT Thread(LONG* threadId) override
    {
        *threadId = LONG(GetCurrentThreadId());
        return S_OK;
    }
    // Uses each way a record can travel: by value, in by address, in and out, and out. A missing
    // text is written as the word null, so five and a null text give five+null.
    HRESULT Record(ProbeRecord value, ProbeRecord* byAddress, ProbeRecord* inout, ProbeRecord* out) override
    {
        out->inner.code = value.inner.code + byAddress->inner.code;
        std::u16string text = std::u16string(value.inner.text ? value.inner.text : u"null") + u"+" +
                              (byAddress->inner.text ? byAddress->inner.text : u"null");
        out->inner.text = SysAllocString(text.c_str());
        out->ratio = value.ratio * byAddress->ratio;
        out->mode = byAddress->mode;
        // Copied before inout's note is freed in the next statement; the other order would read
        // freed memory.
        out->note = inout->note ? SysAllocString(inout->note) : nullptr;
        SysFreeString(inout->note);
        inout->note = SysAllocString(u"replaced");
        inout->inner.code += 1;
        return S_OK;
    }

    // Writes to each of its five outs and then fails; the texts and the interface reference now
    // belong to the caller, who must free them despite the failure.
    HRESULT FailWithOuts(LONG code, LONG* number, BSTR* text, IProbe** itf, VARIANT* value, ProbeRecord* record) override
    {
        *number = -1;
        *text = SysAllocString(u"left");
        *itf = this;
        AddRef();
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(u"variant");
        record->inner.code = -1;
        record->inner.text = SysAllocString(u"inner");
        return HRESULT(code);
    }
    // Writes before it throws, so a test can tell whether the 77 reaches the caller.
    HRESULT Throw(LONG* written) override
    {
        *written = 77;
        throw std::runtime_error("the probe threw on purpose");
    }
    HRESULT get_Kept(ProbeRecord* value) override
    {
        *value = kept_;
        // The struct copy above duplicated only the text pointers; these two lines replace them
        // with fresh copies, or caller and probe would free the same memory.
        value->inner.text = kept_.inner.text ? SysAllocString(kept_.inner.text) : nullptr;
        value->note = kept_.note ? SysAllocString(kept_.note) : nullptr;
        return S_OK;
    }
    // The texts in value stay the caller's, so the probe keeps duplicates. The old texts must go
    // first, since the assignment overwrites the only pointers to them.
    HRESULT put_Kept(ProbeRecord value) override
    {
        ClearKept();
        kept_ = value;
        kept_.inner.text = value.inner.text ? SysAllocString(value.inner.text) : nullptr;
        kept_.note = value.note ? SysAllocString(value.note) : nullptr;
        return S_OK;
    }
    ~Probe() { ClearKept(); }

    // Starts at 0, not 1: there is no creation reference, so 0 at the end means that the
    // references taken were returned.
    std::atomic<ULONG> refs{0};

private:
    // SysFreeString accepts null, and the reset to {} leaves no stale pointers, so this can run
    // before each put and again in the destructor.
    void ClearKept()
    {
        SysFreeString(kept_.inner.text);
        SysFreeString(kept_.note);
        kept_ = {};
    }
    ProbeRecord kept_{};
    bool agile_;
    ProbeMode mode_ = ProbeOff;
};

// An STA thread that owns a probe, hands it out in a stream and then waits for `stop`
// serving incoming calls (serve = true) or not serving at all.
class StaOwner {
public:
    // Blocks until the thread has initialised COM and written threadId and stream, so a test may
    // read both right after construction; the wait gives up after 30 seconds.
    explicit StaOwner(bool serve, bool agile = false) : probe(agile)
    {
        // Manual-reset, so stop_ stays signalled after Stop: the serving branch both waits on it
        // and polls it, and an auto-reset event could be used up by the first of these.
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, serve] {
            // Makes this thread a single-threaded apartment, which owns the probe from here to
            // CoUninitialize.
            CoInitialize(nullptr);
            threadId = GetCurrentThreadId();
            EXPECT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IProbe, static_cast<IProbe*>(&probe), &stream));
            // Signalled only after both public fields are written, since the constructor returns
            // on it.
            SetEvent(ready_);
            if (serve)  // the modal wait, until stop_ is set
                kp::com::Apartment::WaitForReply([this] { return WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0; }, stop_);
            else WaitForSingleObject(stop_, 30000);
            // Ends the apartment on its own thread; a call still queued here then fails with
            // RPC_E_DISCONNECTED.
            CoUninitialize();
        });
        WaitForSingleObject(ready_, 30000);
    }
    // Stops the thread; `before` runs first if given.
    void Stop()
    {
        // Calling Stop twice is fine: the event just stays set and the joined thread is no longer
        // joinable. The destructor relies on that.
        SetEvent(stop_);
        if (thread_.joinable()) thread_.join();
    }
    ~StaOwner()
    {
        // The thread uses both events, so it has to be joined before they are closed.
        Stop();
        CloseHandle(stop_);
        CloseHandle(ready_);
    }
    Probe probe;
    // Good for one Unmarshal, which also releases the stream.
    IStream* stream = nullptr;
    DWORD threadId = 0;

private:
    HANDLE stop_;
    HANDLE ready_;
    std::thread thread_;
};

// Gives the calling thread its interface: a proxy, or the object itself when that is agile or
// lives in the caller's own apartment. The caller must release the result.
IProbe* Unmarshal(IStream* stream)
{
    void* p = nullptr;
    EXPECT_EQ(S_OK, CoGetInterfaceAndReleaseStream(stream, IID_IProbe, &p));
    return static_cast<IProbe*>(p);
}

// A worker in the multithreaded apartment makes a series of calls, each for another kind of
// parameter. A failed ASSERT leaves just the worker's lambda; the code after the join still runs.
TEST(ApartmentMarshal, WorkerCallsRunOnTheStaWithEveryParameterType)
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    StaOwner sta(true);
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IProbe* proxy = Unmarshal(sta.stream);
        ASSERT_NE(nullptr, proxy);
        // A different pointer shows that the calls go through a proxy and not straight to the
        // probe.
        EXPECT_NE(static_cast<IProbe*>(&sta.probe), proxy);

        LONG tid = 0;
        EXPECT_EQ(S_OK, proxy->Thread(&tid));
        // The method ran on the STA's thread although the worker made the call.
        EXPECT_EQ(LONG(sta.threadId), tid);

        LONG sum = 0;
        double total = 0;
        EXPECT_EQ(S_OK, proxy->Numbers(40, -2, 1.25, VARIANT_TRUE, ProbeOn, &sum, &total));
        EXPECT_EQ(40 - 2 + 1 + 7, sum);
        EXPECT_EQ(2.5, total);

        // Null and empty BSTRs stay distinct; the in-out value is replaced and the old one freed.
        BSTR inout = SysAllocString(u"old");
        BSTR out = nullptr;
        EXPECT_EQ(S_OK, proxy->Text(nullptr, &inout, &out));
        EXPECT_EQ(std::u16string(u"null[|old]"), out);
        EXPECT_EQ(std::u16string(u"replaced"), inout);
        SysFreeString(out);
        BSTR empty = SysAllocString(u"");
        EXPECT_EQ(S_OK, proxy->Text(empty, &inout, &out));
        EXPECT_EQ(std::u16string(u"[|replaced]"), out);
        SysFreeString(empty);
        SysFreeString(out);
        SysFreeString(inout);

        // An interface in a VARIANT comes back as the same proxy identity.
        VARIANT in, result;
        VariantInit(&in);
        VariantInit(&result);
        in.vt = VT_DISPATCH;
        // Borrowed, without a reference, so in must not be cleared while it holds the proxy; it is
        // simply overwritten below.
        in.pdispVal = proxy;
        EXPECT_EQ(S_OK, proxy->Value(in, &result));
        ASSERT_EQ(VT_DISPATCH, result.vt);
        // Identity is compared on IUnknown, the interface for which COM promises equal pointers.
        IUnknown *a = nullptr, *b = nullptr;
        result.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        proxy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        EXPECT_EQ(a, b);
        a->Release();
        b->Release();
        VariantClear(&result);

        in.vt = VT_ARRAY | VT_R8;
        // Now in owns the array, so it does need a clear. The 7.5 in the last element shows that
        // the data travelled there and back.
        in.parray = SafeArrayCreateVector(VT_R8, 0, 3);
        static_cast<double*>(in.parray->pvData)[2] = 7.5;
        EXPECT_EQ(S_OK, proxy->Value(in, &result));
        ASSERT_EQ(VT_ARRAY | VT_R8, result.vt);
        EXPECT_EQ(7.5, static_cast<double*>(result.parray->pvData)[2]);
        VariantClear(&result);
        VariantClear(&in);

        // Interface parameters: passing the proxy back gives the proxy (the object's own side
        // saw the object itself).
        IProbe* same = nullptr;
        EXPECT_EQ(S_OK, proxy->Peer(proxy, &same));
        EXPECT_EQ(proxy, same);
        same->Release();

        EXPECT_EQ(S_OK, proxy->put_Mode(ProbeOn));
        ProbeMode mode = ProbeOff;
        EXPECT_EQ(S_OK, proxy->get_Mode(&mode));
        EXPECT_EQ(ProbeOn, mode);

        // A failure brings the out value the callee left and the error information across.
        LONG untouched = -1;
        EXPECT_EQ(kProbeFailure, proxy->Fail(kProbeFailure, &untouched));
        EXPECT_EQ(99, untouched);
        // Error information belongs to a thread: Fail set it on the STA, and here it is read on
        // the worker.
        IErrorInfo* info = nullptr;
        ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
        BSTR description = nullptr;
        info->GetDescription(&description);
        EXPECT_EQ(std::u16string(u"it failed"), description);
        SysFreeString(description);
        info->Release();

        // Names come from the description, without a call.
        LPOLESTR name = const_cast<LPOLESTR>(u"numbers");
        // The lower-case spelling shows that member names are matched without regard to case.
        DISPID id = 0;
        EXPECT_EQ(S_OK, proxy->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
        EXPECT_EQ(1, id);

        // Released before CoUninitialize, while the worker still has an apartment to call from.
        proxy->Release();
        CoUninitialize();
    }).join();
    // Stop joins the thread, so the count below is final.
    sta.Stop();
    EXPECT_EQ(0u, sta.probe.refs.load());  // every reference the proxies held went back
}

// A failed call across apartments gives the caller what the callee left in every out value,
// as a direct call would.
TEST(ApartmentMarshal, AFailedCallBringsBackEveryOutValueTheCalleeLeft)
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    StaOwner sta(true);
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IProbe* proxy = Unmarshal(sta.stream);
        ASSERT_NE(nullptr, proxy);
        // A start value unlike the -1 the callee writes, so an out value that was not brought back
        // shows up.
        LONG number = 55;
        BSTR text = nullptr;
        IProbe* itf = nullptr;
        VARIANT value;
        VariantInit(&value);
        ProbeRecord record{};
        EXPECT_EQ(kProbeFailure, proxy->FailWithOuts(kProbeFailure, &number, &text, &itf, &value, &record));
        EXPECT_EQ(-1, number);
        EXPECT_EQ(std::u16string(u"left"), text ? text : u"<null>");
        EXPECT_EQ(proxy, itf);  // the callee's own object: the caller's proxy for it
        if (itf) itf->Release();
        ASSERT_EQ(VT_BSTR, value.vt);
        EXPECT_EQ(std::u16string(u"variant"), value.bstrVal);
        EXPECT_EQ(-1, record.inner.code);
        EXPECT_EQ(std::u16string(u"inner"), record.inner.text ? record.inner.text : u"<null>");
        // The caller frees what came back, just as after a successful call.
        SysFreeString(text);
        VariantClear(&value);
        SysFreeString(record.inner.text);
        SysFreeString(record.note);
        proxy->Release();
        CoUninitialize();
    }).join();
    sta.Stop();
    EXPECT_EQ(0u, sta.probe.refs.load());
}

// The debug lines written while it lives (any thread), for a test to look through.
class DebugLines {
public:
    // SetSink hands back the sink that was active until now, kept for the destructor to restore.
    // The new sink captures this, so the object must stay where it is and cannot be copied.
    DebugLines()
        : previous_(kp::debug::SetSink([this](const std::string& line) {
              std::lock_guard lock(mutex_);
              lines_.push_back(line);
          }))
    {
    }
    ~DebugLines() { kp::debug::SetSink(previous_); }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;
    // The lines that contain `text`.
    std::vector<std::string> With(const std::string& text)
    {
        // Returns copies, so the result stays valid while other threads go on writing lines.
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }

private:
    // mutex_ and lines_ must stay declared before previous_: members are initialised in this
    // order, and initialising previous_ installs the sink that uses them.
    std::mutex mutex_;
    std::vector<std::string> lines_;
    kp::debug::Sink previous_;
};

// An exception that escapes a method called from another apartment fails that call with
// RPC_E_SERVERFAULT, leaves the caller's out value alone, names the method in one debug line,
// and the apartment goes on serving.
TEST(ApartmentMarshal, AMethodThatThrowsFailsWithServerFaultAndTheApartmentServesOn)
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    // Declared before sta, so it is destroyed after it and still catches lines from the
    // apartment's shutdown.
    DebugLines debug;
    StaOwner sta(true);
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IProbe* proxy = Unmarshal(sta.stream);
        ASSERT_NE(nullptr, proxy);
        // The 55 must survive: the 77 written before the throw is not brought back, unlike the
        // outs of a method that returns a failure code.
        LONG written = 55;
        EXPECT_EQ(RPC_E_SERVERFAULT, proxy->Throw(&written));
        EXPECT_EQ(55, written);
        LONG tid = 0;
        // The second call shows that the exception did not end the serving thread.
        EXPECT_EQ(S_OK, proxy->Thread(&tid));
        EXPECT_EQ(LONG(sta.threadId), tid);
        proxy->Release();
        CoUninitialize();
    }).join();
    sta.Stop();
    EXPECT_EQ(0u, sta.probe.refs.load());
    const std::vector<std::string> named = debug.With("IProbe::Throw");
    ASSERT_EQ(1u, named.size());
    EXPECT_NE(std::string::npos, named[0].find("the probe threw on purpose")) << named[0];
}

// Records travel field by field, nested records and texts included, by value, by address
// and in and out; the caller owns what comes back.
TEST(ApartmentMarshal, RecordsCrossTheApartmentWithTheirTextsAndNestedRecords)
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    StaOwner sta(true);
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IProbe* proxy = Unmarshal(sta.stream);
        ASSERT_NE(nullptr, proxy);
        // Each record passed in has one text set and one null, so both forms cross in the nested
        // and in the outer record. The codes 5 + 37 give 42, the ratios 1.5 * 4.0 give 6.0.
        ProbeRecord value{{5, SysAllocString(u"five")}, 1.5, ProbeOff, nullptr};
        ProbeRecord byAddress{{37, nullptr}, 4.0, ProbeOn, SysAllocString(u"unused")};
        ProbeRecord inout{{1, nullptr}, 0, ProbeOff, SysAllocString(u"old")};
        ProbeRecord out{};
        EXPECT_EQ(S_OK, proxy->Record(value, &byAddress, &inout, &out));
        EXPECT_EQ(42, out.inner.code);
        EXPECT_EQ(std::u16string(u"five+null"), out.inner.text);
        EXPECT_EQ(6.0, out.ratio);
        EXPECT_EQ(ProbeOn, out.mode);
        EXPECT_EQ(std::u16string(u"old"), out.note);
        EXPECT_EQ(2, inout.inner.code);
        EXPECT_EQ(std::u16string(u"replaced"), inout.note);
        EXPECT_EQ(nullptr, inout.inner.text);
        // The caller's in records are untouched.
        EXPECT_EQ(std::u16string(u"five"), value.inner.text);
        EXPECT_EQ(std::u16string(u"unused"), byAddress.note);
        // A null address for an in record is refused with E_POINTER instead of being read.
        EXPECT_EQ(E_POINTER, proxy->Record(value, nullptr, &inout, &out));
        // The structs do not free their texts themselves, so the two in each must be freed by
        // hand.
        for (ProbeRecord* r : {&value, &byAddress, &inout, &out}) {
            SysFreeString(r->inner.text);
            SysFreeString(r->note);
        }
        proxy->Release();
        CoUninitialize();
    }).join();
    sta.Stop();
    EXPECT_EQ(0u, sta.probe.refs.load());
}

// A VT_RECORD of the probe's record, its fields set; the caller clears it.
VARIANT NewProbeRecord(LONG code, const char16_t* text, double ratio, const char16_t* note)
{
    VARIANT v;
    VariantInit(&v);
    IRecordInfo* info = nullptr;
    EXPECT_EQ(S_OK, GetRecordInfoFromGuids(IID_NULL, 1, 0, 0, kp::guid::Make("{3B0C8E52-7F1D-4C1A-9E0B-2D6A51C4E702}"),
                                           &info));
    // Without a description the variant stays VT_EMPTY, which a check of vt catches.
    if (!info) return v;
    // The memory comes from the record description, so VariantClear can free it, texts included,
    // through the same pRecInfo.
    auto* r = static_cast<ProbeRecord*>(info->RecordCreate());
    *r = {{code, text ? SysAllocString(text) : nullptr}, ratio, ProbeOn, note ? SysAllocString(note) : nullptr};
    v.vt = VT_RECORD;
    v.pvRecord = r;
    // The reference from GetRecordInfoFromGuids passes to the variant, so info is not released
    // here.
    v.pRecInfo = info;
    return v;
}

// Views the record in place without a check, so v must be a VT_RECORD with memory.
const ProbeRecord& Fields(const VARIANT& v) { return *static_cast<const ProbeRecord*>(v.pvRecord); }

// Null becomes <null>, so a missing text does not compare equal to an empty one.
std::u16string Text(BSTR s) { return s ? std::u16string(s) : u"<null>"; }

// Late-bound record members: a put and a get of a record property, and a method taking a
// record by value and by reference and giving one back; records of another type refused.
void ExpectRecordsLateBound(IDispatch* target)
{
    // Calls a member by id. Arguments go in last parameter first, as DISPPARAMS wants them; the
    // vector holds plain struct copies, so ownership stays with the caller's variants.
    auto call = [&](DISPID id, WORD flags, std::vector<VARIANT> reversed, VARIANT* result, UINT* argErr = nullptr) {
        DISPID put = DISPID_PROPERTYPUT;
        const bool isPut = flags == DISPATCH_PROPERTYPUT;
        // A property put must name its value argument DISPID_PROPERTYPUT, so it has one named
        // argument; methods and gets have none.
        DISPPARAMS p{reversed.data(), isPut ? &put : nullptr, UINT(reversed.size()), isPut ? 1u : 0u};
        return target->Invoke(id, IID_NULL, 0, flags, &p, result, nullptr, argErr);
    };
    VARIANT put = NewProbeRecord(21, u"inner", 0.5, u"\u00e9t\u00e9");
    ASSERT_EQ(VT_RECORD, put.vt);
    // Member 11 is the record property, which put_Kept and get_Kept implement in the probe.
    ASSERT_EQ(S_OK, call(11, DISPATCH_PROPERTYPUT, {put}, nullptr));
    // The object kept its own copy: changing ours afterwards does not reach it.
    static_cast<ProbeRecord*>(put.pvRecord)->inner.code = 0;
    VARIANT got;
    VariantInit(&got);
    ASSERT_EQ(S_OK, call(11, DISPATCH_PROPERTYGET, {}, &got));
    ASSERT_EQ(VT_RECORD, got.vt);
    ASSERT_NE(nullptr, got.pvRecord);
    EXPECT_TRUE(got.pRecInfo->IsMatchingType(put.pRecInfo));
    EXPECT_EQ(21, Fields(got).inner.code);
    EXPECT_EQ(u"inner", Text(Fields(got).inner.text));
    EXPECT_EQ(0.5, Fields(got).ratio);
    EXPECT_EQ(ProbeOn, Fields(got).mode);
    EXPECT_EQ(u"\u00e9t\u00e9", Text(Fields(got).note));

    // Record(value, byAddress, inout) -> out, the in-out record by reference.
    VARIANT value = NewProbeRecord(5, u"five", 1.5, nullptr);
    VARIANT byAddress = NewProbeRecord(37, nullptr, 4.0, u"unused");
    VARIANT inout = NewProbeRecord(1, nullptr, 0, u"old");
    // A shallow copy that shares record memory and pRecInfo with inout: the callee's changes show
    // up in inout, and only inout may be cleared.
    VARIANT inoutRef = inout;
    inoutRef.vt = VT_BYREF | VT_RECORD;
    VARIANT out;
    VariantInit(&out);
    // Member 8 takes value, byAddress and inout, listed here in reverse. The out parameter gets no
    // argument and arrives as the call's result.
    ASSERT_EQ(S_OK, call(8, DISPATCH_METHOD, {inoutRef, byAddress, value}, &out));
    ASSERT_EQ(VT_RECORD, out.vt);
    EXPECT_EQ(42, Fields(out).inner.code);
    EXPECT_EQ(u"five+null", Text(Fields(out).inner.text));
    EXPECT_EQ(6.0, Fields(out).ratio);
    EXPECT_EQ(u"old", Text(Fields(out).note));
    EXPECT_EQ(2, Fields(inout).inner.code);
    EXPECT_EQ(u"replaced", Text(Fields(inout).note));
    EXPECT_EQ(u"five", Text(Fields(value).inner.text));

    // Not this record: a number, a record without memory, the nested record's type.
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 3;
    VARIANT empty = NewProbeRecord(0, nullptr, 0, nullptr);
    // Has the right record type but no memory. Like inoutRef it is only a view, so empty alone is
    // cleared.
    VARIANT emptyView = empty;
    emptyView.pvRecord = nullptr;
    VARIANT inner;
    VariantInit(&inner);
    ASSERT_EQ(S_OK, put.pRecInfo->GetField(put.pvRecord, u"inner", &inner));
    ASSERT_EQ(VT_RECORD, inner.vt);
    for (const VARIANT& wrong : {number, emptyView, inner}) {
        // No argument has this index, so the check for 0 shows that argErr was really written.
        UINT argErr = 99;
        EXPECT_EQ(DISP_E_TYPEMISMATCH, call(11, DISPATCH_PROPERTYPUT, {wrong}, nullptr, &argErr)) << wrong.vt;
        EXPECT_EQ(0u, argErr);
    }
    // The first result must be freed before got is reused for the second.
    VariantClear(&got);
    ASSERT_EQ(S_OK, call(11, DISPATCH_PROPERTYGET, {}, &got));
    EXPECT_EQ(21, Fields(got).inner.code);  // the refused puts changed nothing
    // number owns nothing, and inoutRef and emptyView share what inout and empty free, so these
    // three are left out.
    for (VARIANT* v : {&put, &got, &value, &byAddress, &inout, &out, &empty, &inner}) EXPECT_EQ(S_OK, VariantClear(v));
}

TEST(ApartmentMarshal, RecordsCrossLateBoundInProcessAndBetweenApartments)
{
    {
        // Direct calls come first; the same expectations must then hold when the calls go through
        // a proxy.
        Probe local(false);
        ExpectRecordsLateBound(&local);
    }
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    StaOwner sta(true);
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IProbe* proxy = Unmarshal(sta.stream);
        ASSERT_NE(nullptr, proxy);
        ExpectRecordsLateBound(proxy);
        proxy->Release();
        CoUninitialize();
    }).join();
    sta.Stop();
    EXPECT_EQ(0u, sta.probe.refs.load());
}

TEST(ApartmentMarshal, AgileObjectAndOwnApartmentGiveTheObjectItself)
{
    StaOwner sta(true, /*agile=*/true);
    // This thread does not initialise COM; it can take the agile object all the same.
    std::thread([&] {
        IProbe* p = Unmarshal(sta.stream);
        EXPECT_EQ(static_cast<IProbe*>(&sta.probe), p);
        if (p) p->Release();
    }).join();

    // Here the test's own thread both marshals and unmarshals, so it is already in the object's
    // apartment and gets the pointer back unchanged.
    CoInitialize(nullptr);
    Probe local(false);
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IProbe, static_cast<IProbe*>(&local), &stream));
    IProbe* p = Unmarshal(stream);
    EXPECT_EQ(static_cast<IProbe*>(&local), p);
    p->Release();
    CoUninitialize();
    // Covers the reference taken for the stream as well: unmarshalling gave it back.
    EXPECT_EQ(0u, local.refs.load());
}

TEST(ApartmentMarshal, UninitialisingTheStaFailsItsPendingCall)
{
    // This STA sits in a plain wait and serves nothing, so a call to it stays pending until the
    // apartment ends.
    StaOwner sta(false);
    IProbe* proxy = Unmarshal(sta.stream);
    ASSERT_NE(nullptr, proxy);
    std::atomic<HRESULT> result{S_OK};
    std::thread caller([&] {
        LONG tid = 0;
        result = proxy->Thread(&tid);
    });
    Sleep(50);  // lets the call queue; either order ends in RPC_E_DISCONNECTED
    // Ending the apartment has to complete the pending call with an error; otherwise the caller
    // would go on waiting for a thread that is gone.
    sta.Stop();
    caller.join();
    EXPECT_EQ(RPC_E_DISCONNECTED, result.load());
    LONG tid = 0;
    EXPECT_EQ(RPC_E_DISCONNECTED, proxy->Thread(&tid));  // refused once closed
    // Releasing the proxy must still work after its apartment has gone.
    proxy->Release();
    EXPECT_EQ(0u, sta.probe.refs.load());
}

// A call whose object was disconnected meanwhile is refused, counted by the check that
// refused it, and named in one debug line with its object.
TEST(ApartmentMarshal, ACallToADisconnectedObjectIsRefusedCountedAndNamed)
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    DebugLines debug;
    StaOwner sta(true);
    IProbe* proxy = Unmarshal(sta.stream);
    ASSERT_NE(nullptr, proxy);
    // The counter may already be above 0 from earlier calls, so the test compares with its value
    // now.
    const uint64_t before = kp::com::CallRefusals(kp::com::CallRefusal::GoneWhenServed);
    // Cuts the probe off from its proxies while the STA goes on serving, so the refusal comes from
    // the missing object, not from a closed apartment.
    CoDisconnectObject(static_cast<IProbe*>(&sta.probe), 0);
    LONG tid = 0;
    EXPECT_EQ(RPC_E_DISCONNECTED, proxy->Thread(&tid));
    EXPECT_EQ(before + 1, kp::com::CallRefusals(kp::com::CallRefusal::GoneWhenServed));
    proxy->Release();
    sta.Stop();
    const std::vector<std::string> refused = debug.With("refused as disconnected");
    ASSERT_EQ(1u, refused.size());
    EXPECT_NE(std::string::npos, refused[0].find(kp::guid::ToString(IID_IProbe))) << refused[0];
}

TEST(ApartmentMarshal, CallTimeOutEndsAWaitTheStaNeverServes)
{
    // A tenth of a second keeps the test short: the STA serves nothing, so the call can end only
    // by time-out.
    setenv("KAVRO_CALL_TIMEOUT_MS", "100", 1);
    StaOwner sta(false);
    IProbe* proxy = Unmarshal(sta.stream);
    ASSERT_NE(nullptr, proxy);
    LONG tid = 0;
    EXPECT_EQ(RPC_E_TIMEOUT, proxy->Thread(&tid));
    proxy->Release();
    sta.Stop();
    // Removed so that the short limit does not reach tests that run later in this process without
    // setting their own.
    unsetenv("KAVRO_CALL_TIMEOUT_MS");
}

}  // namespace
