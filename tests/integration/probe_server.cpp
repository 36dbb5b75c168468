// A local server for the cross-process tests: serves probe objects from its main thread and
// ends with its last object, as a local automation server does. With kProbeSlowExitVariable
// set, its main thread goes on serving calls for a while after it decided to quit, as when
// the last release arrives while it waits in a call of its own.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "idl/remote_probe.h"
#include "platform/com/atl/atlcom.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/base/process.h"
#include "platform/base/text.h"
#include "platform/com/automation/dispatcher.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/rpc/class_registration.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/object_disconnect.h"
#include "platform/registry/registry.h"
#include "platform/kernel/event.h"
#include "platform/user/messages.h"
#include "tests/integration/planted_fault.h"
#include "tests/integration/probe_ids.h"
#include "tests/integration/static_factory.h"

namespace {

// Set in main before the class is registered, because the last Unlock posts WM_QUIT to this thread
// by its id.
DWORD g_mainThread = 0;
std::atomic<LONG> g_objects{0};  // probe objects

// Appends this server's pid to the file `variable` names; false when it is not set.
bool AppendPid(const char* variable)
{
    // The result tells whether the variable is set, not whether the write worked:
    // ProbeModule::Unlock uses it as the switch for its delays, so a file that cannot be opened
    // still turns the delay on.
    const char* path = std::getenv(variable);
    if (!path) return false;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%d\n", int(getpid()));
        std::fclose(f);
    }
    return true;
}

// Serves incoming calls on this thread for `ms`, like the modal wait of a call in progress.
void ServeCallsFor(DWORD ms)
{
    // Manual reset and not signalled at first: once the timer thread sets it, it stays set, even
    // if that happens before the wait below begins.
    HANDLE elapsed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread([elapsed, ms] {
        Sleep(ms);
        SetEvent(elapsed);
    }).detach();  // the event is never closed: the thread may outlive the wait
    // The predicate answers false each time, which leaves the event to end the wait.
    kp::com::Apartment::WaitForReply([] { return false; }, elapsed);
}

// The server ends when its module's lock count falls to zero.
class ProbeModule final : public CComModule {
public:
    // Only the call that brings the count to zero goes past the first return. The order then
    // matters: the optional delay comes before the classes are suspended, so an activation can
    // still arrive in it, and the optional serving comes after the quit is posted, so calls can
    // still reach a server that is already ending.
    LONG Unlock() override
    {
        LONG n = CComModule::Unlock();
        if (n != 0) return n;
        if (AppendPid(kProbeSuspendDelayVariable)) {
            Sleep(kProbeSuspendDelayMs);  // activations that arrive now queue for this thread
        }
        // From here on an activation would create an object that dies with this process.
        CoSuspendClassObjects();
        // GetMessageA returns 0 for WM_QUIT, which ends the loop in main and lets it revoke the
        // class.
        PostThreadMessageA(g_mainThread, WM_QUIT, 0, 0);
        if (AppendPid(kProbeSlowExitVariable)) {
            ServeCallsFor(kProbeSlowExitMs);
        }
        return n;
    }
};

// Made in main before the first probe can exist, since Probe's constructor and destructor use it
// without a check.
ProbeModule* g_module = nullptr;  // immortal

// An event source on the framework's connection points; fired from the main thread.
class CProbeSource : public CComObjectRootEx<CComSingleThreadModel>,
                     public IDispatchImpl<IProbeSource, &IID_IProbeSource, &LIBID_RemoteProbeLib>,
                     public IConnectionPointContainerImpl<CProbeSource>,
                     public IConnectionPointImpl<CProbeSource, &DIID__IProbeEvents> {
public:
    // A client asks for IConnectionPointContainer, finds the point for DIID__IProbeEvents and
    // advises its sink there. The sink lands in m_vec, the array Fire and get_Sinks walk.
    BEGIN_COM_MAP(CProbeSource)
        COM_INTERFACE_ENTRY(IProbeSource)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(CProbeSource)
        CONNECTION_POINT_ENTRY(DIID__IProbeEvents)
    END_CONNECTION_POINT_MAP()

    // The event proxies' loop: each sink taken under the lock, called outside it.
    HRESULT Fire(LONG count, LONG* lastFailure) override
    {
        *lastFailure = 0;
        for (LONG i = 0; i < count; ++i) {
            // The size is read anew each round, so a sink advised during one round is called from
            // the next. It counts slots, not sinks: an unadvised one can leave an empty slot,
            // which is skipped below.
            int n = m_vec.GetSize();
            for (int k = 0; k < n; ++k) {
                Lock();
                // The smart pointer holds its own reference, so a sink that is unadvised during
                // the call stays alive until the call returns. Calling outside the lock lets the
                // sink advise or unadvise from within the event.
                CComPtr<IUnknown> sink = m_vec.GetAt(k);
                Unlock();
                if (!sink) continue;
                // A LONG becomes a VT_I4 variant holding the round: a count of 3 sends 0, 1 and 2
                // to each sink.
                CComVariant arg(i);
                DISPPARAMS params{&arg, nullptr, 1, 0};
                CComVariant result;
                // The cast holds because advising queries the sink for the event interface, a
                // dispatch interface, and stores that pointer as IUnknown.
                HRESULT hr = static_cast<IDispatch*>(sink.p)->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                                                     &params, &result, nullptr, nullptr);
                // A failing sink does not stop the others. The last failure is handed back through
                // the out value, while Fire itself returns S_OK.
                if (FAILED(hr)) *lastFailure = LONG(hr);
            }
        }
        return S_OK;
    }
    HRESULT get_Sinks(LONG* count) override
    {
        *count = 0;
        // Empty slots are left out, so this can be less than GetSize.
        for (int k = 0; k < m_vec.GetSize(); ++k)
            if (m_vec.GetAt(k)) ++*count;
        return S_OK;
    }
    void FinalRelease();
};
// The shared source while it lives (main thread only: its count is single-threaded).
CProbeSource* g_shared = nullptr;
// The framework calls this when the last reference goes. Sources made by Source pass through here
// too, hence the comparison: only the shared one clears the pointer, and without that Shared would
// query a destroyed object.
void CProbeSource::FinalRelease()
{
    if (g_shared == this) g_shared = nullptr;
}
std::atomic<LONG> g_lockEvents{0};

// Not reference counted: its owner deletes it, and it disconnects itself on the way out so a
// late call finds nothing instead of freed memory.
class LockSink final : public IDispatch {
public:
    ~LockSink() { CoDisconnectObject(this, 0); }
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        // The pointer is handed out without AddRef, as the count is a fixed 1 and Release destroys
        // nothing.
        if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
        *itf = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // Every event counts, whatever its id or arguments; clients read the sum through
        // get_LockEvents.
        ++g_lockEvents;
        return S_OK;
    }
};

LockSink* g_lockSink = nullptr;  // main thread only
// Every client's advised sink, like a connection point of a shared object; kept until exit
// (a dead client's one stays, as with connection points, and calls to it fail).
std::vector<IDispatch*> g_sinks;

// The object clients activate. It lives on the heap, starts with a count of 0 and deletes itself
// on the last Release; the private destructor keeps others from deleting it. Each living probe
// holds one module lock, and that lock is what keeps the server running.
class Probe final : public IRemoteProbe, public ISupportErrorInfo {
public:
    Probe()
    {
        ++g_objects;
        g_module->Lock();
    }
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        // Both bases bring their own IUnknown, so IUnknown is answered through IRemoteProbe each
        // time: COM compares that pointer to tell whether two interfaces belong to one object.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IRemoteProbe) *itf = static_cast<IRemoteProbe*>(this);
        else if (iid == IID_ISupportErrorInfo) *itf = static_cast<ISupportErrorInfo*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // Kept in a local because refs_ no longer exists after the delete.
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetTypeInfoCount(UINT* n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Names from the description too, for clients that hold no description of their own.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return kp::com::Dispatcher(*kp::com::FindInterface(IID_IRemoteProbe)).GetIDsOfNames(riid, names, count, lcid, ids);
    }
    // Late-bound calls through the interface's description, as the framework's classes have them.
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override
    {
        return kp::com::Dispatcher(*kp::com::FindInterface(IID_IRemoteProbe))
            .Invoke(static_cast<IRemoteProbe*>(this), id, riid, lcid, flags, params, result, excep, argErr);
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_IRemoteProbe ? S_OK : S_FALSE; }

    // VARIANT_TRUE is -1, so d is turned into 1 or 0 before it is added: a = 5, b = 3 and a true d
    // give 9, plus the number of e.
    HRESULT Numbers(LONG a, SHORT b, double c, VARIANT_BOOL d, ProbeMode e, LONG* sum, double* total) override
    {
        *sum = a + b + (d ? 1 : 0) + LONG(e);
        *total = c * 2;
        return S_OK;
    }
    HRESULT Record(ProbeRecord value, ProbeRecord* inout, ProbeRecord* out) override
    {
        // The two strings change places, inner text to note and note to inner text, so a mix-up of
        // the fields on the way shows in the result. The incoming strings belong to the caller and
        // are copied. Of inout only the note changes, and its old string is freed first.
        out->inner.code = value.inner.code * 2;
        out->inner.text = value.note ? SysAllocString(value.note) : nullptr;
        out->note = value.inner.text ? SysAllocString(value.inner.text) : nullptr;
        out->ratio = value.ratio;
        out->mode = value.mode;
        SysFreeString(inout->note);
        inout->note = SysAllocString(u"replaced");
        return S_OK;
    }
    HRESULT Text(BSTR in, BSTR* inout, BSTR* out) override
    {
        // Shows null and empty strings apart: "ab" with a null inout gives "[ab|null]", while a
        // null in with "x" gives "null[|x]". The old inout must be read here, before it is freed
        // below.
        std::u16string joined =
            std::u16string(in ? u"[" : u"null[") + (in ? in : u"") + u"|" + (*inout ? *inout : u"null") + u"]";
        SysFreeString(*inout);
        *inout = SysAllocString(u"replaced");
        *out = SysAllocString(joined.c_str());
        return S_OK;
    }
    // VariantCopy clears its destination first, so out must arrive as an initialised variant.
    HRESULT Value(VARIANT in, VARIANT* out) override { return VariantCopy(out, &in); }
    HRESULT Retype(VARIANT in, LONG type, VARIANT* out) override
    {
        // A value that already has the asked type is copied without a conversion. Otherwise
        // VariantChangeType does the work: VT_I4 3 asked for as VT_BSTR comes back as "3".
        if (in.vt == VARTYPE(type)) return VariantCopy(out, &in);
        if (type == VT_NULL) {  // no conversion gives it
            out->vt = VT_NULL;
            return S_OK;
        }
        return VariantChangeType(out, &in, 0, VARTYPE(type));
    }
    HRESULT TypeOf(VARIANT in, LONG* type) override
    {
        *type = in.vt;
        return S_OK;
    }
    HRESULT get_Kept(ProbeRecord* value) override
    {
        *value = kept_;
        // The assignment above copied only the string pointers. Both are replaced by fresh copies,
        // as the caller frees what it receives and kept_ must keep its own.
        value->inner.text = kept_.inner.text ? SysAllocString(kept_.inner.text) : nullptr;
        value->note = kept_.note ? SysAllocString(kept_.note) : nullptr;
        return S_OK;
    }
    HRESULT put_Kept(ProbeRecord value) override
    {
        // Frees the strings of the record kept before, which the assignment below would otherwise
        // lose. That assignment borrows the caller's pointers for a moment, until the two copies
        // replace them.
        ClearKept();
        kept_ = value;
        kept_.inner.text = value.inner.text ? SysAllocString(value.inner.text) : nullptr;
        kept_.note = value.note ? SysAllocString(value.note) : nullptr;
        return S_OK;
    }
    // Writes its out value and sets error information, then returns the code just as it was given.
    // A client can so check what of a failed call reaches it.
    HRESULT Fail(LONG code, LONG* untouched) override
    {
        *untouched = 99;
        ICreateErrorInfo* create = nullptr;
        CreateErrorInfo(&create);
        create->SetGUID(IID_IRemoteProbe);
        create->SetSource(const_cast<LPOLESTR>(u"Probe.Server"));
        create->SetDescription(const_cast<LPOLESTR>(u"the probe failed on purpose"));
        IErrorInfo* info = nullptr;
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        // SetErrorInfo takes its own reference for the thread, so both pointers are released here.
        SetErrorInfo(0, info);
        info->Release();
        create->Release();
        return HRESULT(code);
    }
    // Fills the outs with things that own something, strings, an interface and a variant, and then
    // returns the given code, so that a failing call has resources to account for. The ratio and
    // mode of the record are not written.
    HRESULT FailWithOuts(LONG code, LONG* number, BSTR* text, IRemoteProbe** itf, VARIANT* value,
                         ProbeRecord* record, ProbeRecord* inout) override
    {
        *number = -1;
        *text = SysAllocString(u"left");
        *itf = this;
        // The reference that goes with the pointer handed out in itf.
        AddRef();
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(u"variant");
        record->inner.code = -1;
        record->inner.text = SysAllocString(u"inner");
        record->note = SysAllocString(u"note");
        SysFreeString(inout->note);
        inout->note = SysAllocString(u"failed");
        return HRESULT(code);
    }
    HRESULT Throw(LONG kind, LONG* written) override
    {
        *written = 77;
        // Kind 0 throws a standard exception and any other kind a plain int, which a handler for
        // std::exception does not catch. The out value is written before either leaves the method.
        if (kind == 0) throw std::runtime_error("the probe threw on purpose");
        throw int(kind);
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
    HRESULT Empty() override { return S_OK; }
    HRESULT Pid(LONG* pid) override
    {
        *pid = LONG(getpid());
        return S_OK;
    }
    HRESULT Advise(IDispatch* sink) override
    {
        if (!sink) return E_POINTER;
        // The list holds this reference. Nothing checks for duplicates: a sink advised twice gets
        // each event twice.
        sink->AddRef();
        g_sinks.push_back(sink);
        return S_OK;
    }
    HRESULT Fire(LONG count, LONG* lastFailure) override
    {
        *lastFailure = 0;
        // Rounds outside, sinks inside: two rounds with sinks A and B call A with 0, B with 0, A
        // with 1, B with 1. As in the connection point's version, a failure is noted and the loop
        // goes on.
        for (LONG i = 0; i < count; ++i)
            for (IDispatch* sink : g_sinks) {
                VARIANT arg;
                VariantInit(&arg);
                arg.vt = VT_I4;
                arg.lVal = i;
                DISPPARAMS params{&arg, nullptr, 1, 0};
                HRESULT hr = sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
                if (FAILED(hr)) *lastFailure = LONG(hr);
            }
        return S_OK;
    }
    HRESULT LockOn(IProbeClient* client) override
    {
        if (!client) return E_POINTER;
        // One sink serves all clients. It is made on the first call, and again on the first call
        // after DropLockSinkAfter deleted it.
        if (!g_lockSink) g_lockSink = new LockSink;
        return client->AdviseLock(g_lockSink);
    }
    HRESULT get_LockEvents(LONG* count) override
    {
        *count = g_lockEvents.load();
        return S_OK;
    }
    HRESULT DropLockSinkAfter(LONG ms) override
    {
        // Written before the sleep, so a test that sees the pid in the file knows this thread is
        // about to block.
        AppendPid(kProbeBusyVariable);
        Sleep(DWORD(ms));  // a busy main thread: calls for it queue meanwhile
        // The destructor disconnects the sink, so calls that queued during the sleep no longer
        // reach it. Deleting null does nothing, which covers a call without an earlier LockOn.
        delete g_lockSink;
        g_lockSink = nullptr;
        return S_OK;
    }
    HRESULT get_Objects(LONG* count) override
    {
        *count = g_objects.load();
        return S_OK;
    }
    HRESULT Echo(IRemoteProbe* peer, IRemoteProbe** same) override
    {
        *same = peer;
        // The out pointer needs a reference of its own beside the caller's. A null peer comes back
        // as null with S_OK.
        if (peer) peer->AddRef();
        return S_OK;
    }

    // Connects to the Unix socket at the path and returns at once; a detached thread then sends
    // back whatever it reads, independent of the calls this server serves.
    HRESULT EchoOn(BSTR path) override
    {
        std::string target = kp::text::ToUtf8(path ? path : u"");
        sockaddr_un addr{};
        // The address must hold the path and its closing zero, so a path as long as sun_path is
        // already refused.
        if (target.empty() || target.size() >= sizeof addr.sun_path) return E_INVALIDARG;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, target.c_str(), target.size() + 1);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // Reached when either step failed; only a socket that was opened is closed.
            if (fd >= 0) close(fd);
            return E_FAIL;
        }
        std::thread([fd] {
            char buffer[256];
            for (;;) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                // The echo ends at end of file, on an error or on a short send. MSG_NOSIGNAL turns
                // a send to a closed peer into an error, where SIGPIPE would by default end the
                // whole server.
                if (n <= 0 || send(fd, buffer, size_t(n), MSG_NOSIGNAL) != n) break;
            }
            close(fd);
        }).detach();
        return S_OK;
    }
    HRESULT Source(IProbeSource** source) override
    {
        *source = nullptr;
        CComObject<CProbeSource>* object = nullptr;
        HRESULT hr = CComObject<CProbeSource>::CreateInstance(&object);
        if (FAILED(hr)) return hr;
        // CreateInstance gives an object with a count of 0. This reference carries it through the
        // query: if the query fails, the Release below destroys the object, and if it succeeds,
        // the client's reference remains.
        object->AddRef();
        hr = object->QueryInterface(IID_IProbeSource, reinterpret_cast<void**>(source));
        object->Release();
        return hr;
    }

    HRESULT Shared(IProbeSource** source) override
    {
        *source = nullptr;
        // The first caller makes the source and later ones get the same object. g_shared holds no
        // reference: the ones clients receive from the query below keep it alive, and FinalRelease
        // clears the pointer after the last.
        if (!g_shared) {
            CComObject<CProbeSource>* object = nullptr;
            HRESULT hr = CComObject<CProbeSource>::CreateInstance(&object);
            if (FAILED(hr)) return hr;
            g_shared = object;
        }
        return g_shared->QueryInterface(IID_IProbeSource, reinterpret_cast<void**>(source));
    }

    HRESULT Big(LONG units, BSTR* text) override
    {
        *text = SysAllocStringLen(nullptr, UINT(units));
        if (!*text) return E_OUTOFMEMORY;
        for (LONG i = 0; i < units; ++i) (*text)[i] = u'x';
        return S_OK;
    }
    HRESULT Crash() override
    {
        // By default the signal ends the process in the middle of the call, so the caller gets no
        // answer from the method. The return matters only where a handler lets execution go on.
        raise(SIGSEGV);
        return E_UNEXPECTED;
    }

private:
    ~Probe()
    {
        ClearKept();
        --g_objects;
        // Must come last: it may end the server, or go on serving calls for kProbeSlowExitMs
        // before it returns. By then this probe has left g_objects, so a get_Objects served
        // meanwhile does not count it.
        g_module->Unlock();
    }
    void ClearKept()
    {
        // SysFreeString accepts null, so a record without strings needs no check. The reset below
        // keeps a later put_Kept or the destructor from freeing the same strings again.
        SysFreeString(kept_.inner.text);
        SysFreeString(kept_.note);
        kept_ = {};
    }
    std::atomic<ULONG> refs_{0};
    ProbeMode mode_ = ProbeOff;
    ProbeRecord kept_{};
};


}  // namespace

// -RegServer: registers this program as the probe's local server, for test runs that have no
// registry code of their own.
int RegisterSelf()
{
    char self[4096];
    // readlink writes no closing zero, so one byte is held back for the one added below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    std::string key = "CLSID\\" + kp::guid::ToString(CLSID_RemoteProbe);
    auto set = [](const std::string& at, const char* name, const std::string& value) {
        HKEY h = nullptr;
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, at.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
            ERROR_SUCCESS)
            return false;
        // The size includes the closing zero, as REG_SZ data does. A null name writes the key's
        // default value, which is where LocalServer32 keeps the program's path.
        LONG r = RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
        RegCloseKey(h);
        return r == ERROR_SUCCESS;
    };
    // The result is the process's exit code: 0 when both values were written, 1 otherwise. The
    // second is not tried if the first fails.
    return set(key, "AppID", kp::guid::ToString(APPID_RemoteProbe)) && set(key + "\\LocalServer32", nullptr, self) ? 0
                                                                                                                : 1;
}

int main(int argc, char** argv)
{
    // Registration needs only the registry, so it returns before the module and COM are set up.
    if (argc > 1 && std::strcmp(argv[1], "-RegServer") == 0) return RegisterSelf();
    g_mainThread = GetCurrentThreadId();
    g_module = new ProbeModule;
    // Makes this thread a single-threaded apartment: calls to the probes arrive through the
    // message loop below, one thread for all, which is why g_shared, g_lockSink and g_sinks have
    // no lock.
    if (FAILED(CoInitialize(nullptr))) return 1;
    // Static, so it outlives the registration that refers to it.
    static StaticFactory<Probe> factory;
    DWORD cookie = 0;
    // REGCLS_MULTIPLEUSE lets this one process answer many activations instead of one per process.
    if (FAILED(CoRegisterClassObject(CLSID_RemoteProbe, &factory, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                     REGCLS_MULTIPLEUSE, &cookie)))
        return 2;
    // Only after the class is registered, so a start that failed leaves no pid in the file.
    AppendPid(kProbeStartsVariable);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    // Revoked while COM is still up on this thread, using the cookie the registration gave.
    CoRevokeClassObject(cookie);
    CoUninitialize();
    // A fault a test of the sanitizer net plants in the server, met as it ends.
    if (const char* fault = std::getenv("KAVRO_TEST_PLANT")) kp::testing::PlantFault(fault);
    return 0;
}
