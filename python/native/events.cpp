/*
 * Subscribes to a COM object's connection point and brings the events it fires to Python, through
 * a callback, a blocking wait or both. The sink is called on the thread that fires; it copies the
 * arguments, runs the handler if there is one, then puts the event in a bounded queue, which the
 * Python-facing object scans by event number. Both sides share the queue's state, and whichever
 * lets go last frees it. Lock order matters: a thread may take the state's mutex while holding the
 * interpreter's lock, but must not ask for the interpreter's lock while holding the mutex, or the
 * two sides deadlock.
 */
#include "python/native/events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/com/runtime/ocidl.h"
#include "platform/com/runtime/single_interface_object.h"
#include "python/native/apartment.h"
#include "python/native/com_error.h"
#include "python/native/dispatch_object.h"
#include "python/native/type_libraries.h"
#include "python/native/variant_convert.h"

namespace py = pybind11;

namespace kavroqx {
namespace {

// Has no destructor that clears the VARIANTs, so an event that is neither moved into the queue nor
// passed to Free() leaks its strings and object references.
struct Event {
    std::string name;
    std::vector<VARIANT> args;  // in declaration order, owned
    uint64_t number = 0;        // events kept before this one
};

void Free(Event& e)
{
    for (VARIANT& v : e.args) VariantClear(&v);
    e.args.clear();
}

// What the sink and the Python handle share. `handler` is touched only with the
// interpreter's lock held.
// Events nobody waits for are kept up to this many, the oldest dropped first.
constexpr size_t kKeptEvents = 1024;

struct EventState {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Event> events;
    uint64_t kept = 0;  // events kept so far: the number the next one gets
    bool closed = false;
    // Events whose names start with "_" are the objects' own housekeeping: dropped unless asked for.
    bool internal = false;
    // An owned reference in a raw pointer: the sink can be the last holder of this state, on a
    // thread without the interpreter's lock, so the reference is dropped in Events::Close() and
    // not by a destructor here.
    PyObject* handler = nullptr;
    std::atomic<bool> hasHandler{false};
    const kp::com::InterfaceDesc* source = nullptr;

    ~EventState()
    {
        for (Event& e : events) Free(e);
    }
    // With `lock` held.
    void Keep(Event&& e)
    {
        // With 1024 events held, numbered 0 to 1023, the next one evicts number 0 and becomes
        // number 1024. Numbers are never reused, so a mark stays meaningful after older events are
        // dropped.
        if (events.size() >= kKeptEvents) {
            Free(events.front());
            events.pop_front();
        }
        e.number = kept++;
        events.push_back(std::move(e));
        // Wakes every waiter, since each may wait from a different mark and with a different test.
        arrived.notify_all();
    }
};

// Being agile, it is called directly on the firing thread without a proxy, so Invoke() must cope
// with any thread and with concurrent calls.
class Sink final : public kp::com::SingleInterfaceObject<IDispatch, IAgileObject> {
public:
    Sink(std::shared_ptr<EventState> state, const IID& iid) : state_(std::move(state)), iid_(iid) {}

    HRESULT GetTypeInfoCount(UINT* n) override
    {
        if (!n) return E_POINTER;
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        Event e;
        e.name = NameOf(id);
        // Decided before any argument is copied, so there is nothing to free on this path.
        if (!state_->internal && e.name.starts_with('_')) return S_OK;
        const UINT count = params ? params->cArgs : 0;
        e.args.resize(count);
        for (UINT i = 0; i < count; ++i) {
            VariantInit(&e.args[i]);
            // DISPPARAMS holds arguments last to first: of three, args[0] comes from rgvarg[2].
            // By-reference arguments are followed to their value, because the sender's storage
            // need not outlive this call.
            VariantCopyInd(&e.args[i], &params->rgvarg[count - 1 - i]);
        }
        {
            std::lock_guard guard(state_->lock);
            if (state_->closed) {
                Free(e);
                return S_OK;
            }
            if (!state_->hasHandler) {
                state_->Keep(std::move(e));
                return S_OK;
            }
        }
        // Runs with the mutex released, since it waits for the interpreter's lock, whose holder
        // may itself be waiting for the mutex in Mark() or Wait(). The event is kept only
        // afterwards, so wait() sees it once the handler has returned.
        CallHandler(e);
        std::lock_guard guard(state_->lock);
        // Checked again because close() may have run during the handler, even from the handler
        // itself.
        if (state_->closed) Free(e);
        else state_->Keep(std::move(e));
        return S_OK;
    }

private:
    ~Sink() = default;
    // A source may ask the sink for the event interface itself in Advise. Calls to a dispinterface
    // all arrive through IDispatch::Invoke, so this one object can answer for it.
    bool AnswersAlso(REFIID iid) const override { return iid == iid_; }

    std::string NameOf(DISPID id) const
    {
        if (const kp::com::InterfaceDesc* d = state_->source)
            for (uint16_t i = 0; i < d->methodCount; ++i)
                if (d->methods[i].dispid == id) return d->methods[i].name;
        // Without a description, or for an id it lacks, the name is the number as text: id 12
        // gives "12". Such a name never starts with "_", so it is not filtered as internal.
        return std::to_string(id);
    }

    void CallHandler(const Event& e)
    {
        // An event can still arrive after the interpreter has shut down, when its lock can no
        // longer be taken.
        if (!Py_IsInitialized()) return;
        py::gil_scoped_acquire locked;
        PyObject* handler = state_->handler;  // read with the lock that close() holds
        if (!handler) return;
        try {
            py::tuple args(e.args.size() + 1);
            args[0] = py::str(e.name);
            for (size_t i = 0; i < e.args.size(); ++i) args[i + 1] = FromVariant(e.args[i]);
            // Borrowing here adds a reference for the length of the call, so a handler that calls
            // close() does not destroy itself while running.
            py::reinterpret_borrow<py::object>(handler)(*args);
        } catch (py::error_already_set& err) {
            // The event's sender has no use for Python's exception: it is reported here.
            err.discard_as_unraisable("kavroqx event handler");
        } catch (const std::exception& ex) {
            PyErr_SetString(PyExc_RuntimeError, ex.what());
            PyErr_WriteUnraisable(handler);
        }
    }

    std::shared_ptr<EventState> state_;
    IID iid_;
};

// The one event interface among the libraries' that the object has a connection point for
// (a parameter object's changes): found into `iid`. False when none or more than one.
bool OnlyEventInterface(IUnknown* object, IID& iid)
{
    py::gil_scoped_release unlocked;
    CComQIPtr<IConnectionPointContainer> container(object);
    if (!container) return false;
    int found = 0;
    for (const IID& candidate : EventInterfaces()) {
        CComPtr<IConnectionPoint> point;
        if (SUCCEEDED(container->FindConnectionPoint(candidate, &point)) && point) {
            // Overwritten by each match, so with two matches it holds the later one; callers must
            // use it only when the result is true.
            iid = candidate;
            ++found;
        }
    }
    return found == 1;
}

class Events {
public:
    Events(py::object source, py::object handler, py::object interface, bool internal)
    {
        EnsureApartment();
        DispatchObject* obj = AsDispatchObject(source);
        if (!obj || !obj->Unknown()) throw py::type_error("events come from a kavroqx object");
        IID iid{};
        // Without a name, the default source of the object's own interface is preferred, and
        // probing its connection points is the fallback. A given name is first looked up among the
        // known interfaces, then parsed as a "{...}" IID.
        if (interface.is_none()) {
            const IID* found = DefaultSourceOf(obj->Members().iid);
            if (found) iid = *found;
            else if (!OnlyEventInterface(obj->Unknown(), iid))
                throw py::value_error(obj->Repr() + " names no event interface; give one");
        } else {
            std::string name = interface.cast<std::string>();
            if (const kp::com::InterfaceDesc* d = InterfaceNamed(name)) {
                iid = d->iid;
            } else {
                BSTR text = kp::bstr::FromUtf8(name);
                HRESULT hr = IIDFromString(text, &iid);
                SysFreeString(text);
                if (FAILED(hr)) throw py::value_error("no event interface " + name);
            }
        }
        state_ = std::make_shared<EventState>();
        state_->source = kp::com::FindInterface(iid);
        state_->internal = internal;
        if (!handler.is_none()) {
            // Takes over the reference, which Close() gives back.
            state_->handler = handler.release().ptr();
            state_->hasHandler = true;
        }
        sink_ = new Sink(state_, iid);
        HRESULT hr;
        {
            // Advise may make the object call back on another thread, where a handler needs the
            // interpreter's lock; holding it here could block both. The state and handler are
            // already complete because events can arrive before Advise returns.
            py::gil_scoped_release unlocked;
            CComQIPtr<IConnectionPointContainer> container(obj->Unknown());
            hr = container ? container->FindConnectionPoint(iid, &point_) : E_NOINTERFACE;
            if (SUCCEEDED(hr)) hr = point_->Advise(static_cast<IDispatch*>(sink_), &cookie_);
        }
        if (FAILED(hr)) {
            // The destructor does not run when a constructor throws, so the handler and sink must
            // be let go here. The cookie is still 0, so nothing is unadvised.
            Close();
            ThrowError(hr, nullptr, "advising the event sink");
        }
    }
    ~Events() { Close(); }

    // Ends advising; events already kept stay for wait().
    void Close()
    {
        if (point_ && cookie_) {
            DWORD cookie = cookie_;
            // Cleared before the interpreter's lock is released, so that a second Close() entered
            // meanwhile does not unadvise the same cookie. Repeated calls find nothing left to do.
            cookie_ = 0;
            py::gil_scoped_release unlocked;
            point_->Unadvise(cookie);
        }
        point_.Release();
        if (state_) {
            {
                std::lock_guard guard(state_->lock);
                // From here on Invoke() discards new events. A call already past its own check
                // finds a null handler once it gets the interpreter's lock.
                state_->closed = true;
            }
            state_->arrived.notify_all();
            Py_XDECREF(state_->handler);
            state_->handler = nullptr;
        }
        if (sink_) {
            sink_->Release();
            sink_ = nullptr;
        }
    }

    // The number the next event kept will get: a mark to wait from.
    uint64_t Mark()
    {
        std::lock_guard guard(state_->lock);
        return state_->kept;
    }

    // The first event kept from `since` on (the call itself when None) whose arguments pass
    // `test` (all of them without one): its single argument, or a tuple of them; None once
    // `timeout` seconds pass. Events kept before the mark are never an answer, however well
    // they match.
    py::object Wait(py::object test, py::object timeout, py::object since)
    {
        using Clock = std::chrono::steady_clock;
        const bool forever = timeout.is_none();
        const auto deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(forever ? 0.0 : timeout.cast<double>()));
        // Passing a mark taken before the action that triggers the event covers events that arrive
        // between that action and this call; with None those would be missed.
        uint64_t next = since.is_none() ? Mark() : since.cast<uint64_t>();
        for (;;) {
            Event e;
            bool got = false;
            {
                std::unique_lock guard(state_->lock);
                for (const Event& kept : state_->events) {
                    // Events are only read, never removed, so two waits from the same mark can
                    // return the same one.
                    if (kept.number < next) continue;
                    e.name = kept.name;
                    e.number = kept.number;
                    e.args.resize(kept.args.size());
                    for (size_t i = 0; i < kept.args.size(); ++i) {
                        VariantInit(&e.args[i]);
                        // A deep copy, so the test can run without the mutex while the queue moves
                        // on and perhaps drops the original.
                        VariantCopy(&e.args[i], &kept.args[i]);
                    }
                    got = true;
                    break;
                }
            }
            if (got) {
                // Frees the copy on every way out of this block, including an exception from the
                // conversion or the test.
                struct Drop {
                    Event& e;
                    ~Drop() { Free(e); }
                } drop{e};
                // Moves past this event before testing it, so a rejected one is not tried again:
                // after number 7 fails, the search resumes at 8.
                next = e.number + 1;
                py::tuple args(e.args.size());
                for (size_t i = 0; i < e.args.size(); ++i) args[i] = FromVariant(e.args[i]);
                if (test.is_none() || py::bool_(test(*args))) {
                    // An event without arguments gives an empty tuple, which stays distinct from
                    // the None of a timeout.
                    if (args.size() == 1) return args[0];
                    return args;
                }
                continue;
            }
            // Checked only after the scan, so a timeout of 0 still returns a matching event that
            // is already kept.
            if (!forever && Clock::now() >= deadline) return py::none();
            {
                // Short slices, so that Ctrl+C ends the wait.
                py::gil_scoped_release unlocked;
                // Declared after the release above, so the mutex is unlocked before the
                // interpreter's lock is taken back; the reverse order could deadlock with a thread
                // in Mark().
                std::unique_lock guard(state_->lock);
                auto until = Clock::now() + std::chrono::milliseconds(100);
                if (!forever && deadline < until) until = deadline;
                // Event number n exists once kept exceeds n: waiting from 5 with kept at 5 sleeps
                // until the next event raises it to 6. With 250 ms left, the slices are about 100,
                // 100 and 50 ms.
                state_->arrived.wait_until(guard, until, [&] { return state_->kept > next; });
            }
            // Nonzero means a signal handler has set a Python exception, such as
            // KeyboardInterrupt, which the throw carries to the caller.
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
    }

private:
    std::shared_ptr<EventState> state_;
    Sink* sink_ = nullptr;
    CComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

}  // namespace

void DefineEvents(py::module_& module)
{
    py::class_<Events>(module, "Events",
                       "Events of an object. Events(obj, handler=None, interface=None, *, internal=False): "
                       "handler(name, *args) is called for each event on the platform's thread. "
                       "wait(test=None, timeout=None, *, since=None) blocks until an event whose arguments pass "
                       "test arrives after the call, or from the mark since (a number mark() gave), and returns "
                       "its arguments (None after timeout seconds); events kept before are never the answer. "
                       "The object's default event interface, or the only one it fires, unless interface names "
                       "one. Events whose names start with '_' (the objects' housekeeping, such as "
                       "_OnRefreshLock) reach neither the handler nor wait unless internal is true. Advising "
                       "ends with close() or at the end of a with block.")
        .def(py::init<py::object, py::object, py::object, bool>(), py::arg("source"), py::arg("handler") = py::none(),
             py::arg("interface") = py::none(), py::kw_only(), py::arg("internal") = false)
        .def("wait", &Events::Wait, py::arg("test") = py::none(), py::arg("timeout") = py::none(), py::kw_only(),
             py::arg("since") = py::none())
        .def("mark", &Events::Mark)
        .def("close", &Events::Close)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Events& self, py::args) {
            self.Close();
            // False lets an exception raised in the with block propagate.
            return false;
        });
}

}  // namespace kavroqx
