#include "python/native/dispatch_object.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/base/guid.h"
#include "platform/com/automation/enum_variant.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/prog_id.h"
#include "python/native/apartment.h"
#include "python/native/com_error.h"
#include "python/native/interruptible_call.h"
#include "python/native/variant_convert.h"

namespace py = pybind11;

namespace kavroqx {
namespace {

// Arguments of one call: the VARIANTs in the order Invoke takes them (last first) and the
// values that out parameters point at.
class CallFrame {
public:
    ~CallFrame()
    {
        for (VARIANT& v : values_) VariantClear(&v);
        for (VARIANT& v : targets_) VariantClear(&v);
    }
    void Reserve(size_t n)
    {
        // Sized once: references point into `targets_`.
        values_.reserve(n);
        targets_.reserve(n);
    }
    // A value for a parameter of declared type `vt` (ToVariantAs: only plain meanings).
    void In(py::handle value, VARTYPE vt)
    {
        values_.emplace_back();
        VariantInit(&values_.back());
        ToVariantAs(value, vt, values_.back());
    }
    // An out or in-out parameter: a VARIANT reference to its value (the given one, or empty).
    void Out(py::handle value, VARTYPE vt)
    {
        targets_.emplace_back();
        VariantInit(&targets_.back());
        if (value) ToVariantAs(value, vt, targets_.back());
        values_.emplace_back();
        VariantInit(&values_.back());
        values_.back().vt = VT_BYREF | VT_VARIANT;
        values_.back().pvarVal = &targets_.back();
    }
    DISPPARAMS Params(DISPID* named, UINT namedCount)
    {
        reversed_.assign(values_.rbegin(), values_.rend());
        return DISPPARAMS{reversed_.empty() ? nullptr : reversed_.data(), named, UINT(reversed_.size()), namedCount};
    }
    // The out values after the call, in parameter order.
    void Outs(py::list& into) const
    {
        for (const VARIANT& t : targets_) into.append(FromVariant(t));
    }

private:
    std::vector<VARIANT> values_;
    std::vector<VARIANT> targets_;
    std::vector<VARIANT> reversed_;
};

// One call's frame, result and error: on the caller's stack, or shared with the helper thread
// that runs a call Ctrl+C may leave (interruptible_call.h), which then frees it.
struct PendingCall {
    PendingCall() { VariantInit(&result); }
    ~PendingCall()
    {
        VariantClear(&result);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrHelpFile);
    }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    void Run(IDispatch* disp, DISPID id, WORD flags, bool wantResult)
    {
        hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, wantResult ? &result : nullptr, &excep,
                          &argErr);
    }

    CallFrame frame;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    VARIANT result;
    EXCEPINFO excep{};
    UINT argErr = UINT(-1);
    HRESULT hr = S_OK;
};

// Runs `call`: directly with the interpreter's lock released, or, for a method or put made on
// the main thread, where Ctrl+C can leave it (holding the object until the call ends).
void Execute(PendingCall& call, std::shared_ptr<PendingCall> shared, IDispatch* disp, DISPID id, WORD flags,
             bool wantResult)
{
    if (!shared) {
        py::gil_scoped_release unlocked;
        call.Run(disp, id, flags, wantResult);
        return;
    }
    disp->AddRef();
    std::shared_ptr<void> keep(shared, shared.get());
    RunInterruptible(std::shared_ptr<void>(keep.get(), [keep, disp](void*) { disp->Release(); }),
                     [c = shared.get(), disp, id, flags, wantResult] { c->Run(disp, id, flags, wantResult); });
}

std::string TypeName(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR: return "str";
    case VT_BOOL: return "bool";
    case VT_R4:
    case VT_R8: return "float";
    case VT_DATE: return "datetime";
    case VT_CY:
    case VT_DECIMAL: return "Decimal";
    case VT_DISPATCH:
    case VT_UNKNOWN: return "Object";
    case VT_VARIANT: return "Any";
    case VT_EMPTY:
    case VT_VOID:
    case VT_HRESULT: return "None";
    default: return (vt & VT_ARRAY) ? "list" : "int";
    }
}

HRESULT InvokeWithoutLock(IDispatch* disp, DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result,
                          EXCEPINFO& excep, UINT* argErr = nullptr)
{
    py::gil_scoped_release unlocked;
    return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &excep, argErr);
}

bool IsArgumentError(HRESULT hr) { return hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW || hr == DISP_E_PARAMNOTFOUND; }

// A failed call: the member's name, and for an argument the object refused, which one.
[[noreturn]] void ThrowCallError(HRESULT hr, EXCEPINFO& excep, const std::string& member, const MemberInfo* m,
                                 UINT argErr, UINT argCount, const ErrorNote& note = nullptr)
{
    std::string what = member;
    if (IsArgumentError(hr) && argErr < argCount) {
        size_t position = argCount - 1 - argErr;
        what += ", argument " + std::to_string(position + 1);
        if (m && position < m->params.size()) what += " (" + m->params[position].name + ")";
    }
    ThrowError(hr, hr == DISP_E_EXCEPTION ? &excep : nullptr, what.c_str(), note);
}

// A Python value the call cannot take: the same error the object gives for a wrong type or a
// number out of the type's range. Raised before anything is sent.
[[noreturn]] void ThrowArgumentTypeError(const std::string& member, const std::string& text)
{
    ThrowError(DISP_E_TYPEMISMATCH, ErrorTexts{text, ""}, member.c_str());
}

[[noreturn]] void ThrowRefused(const std::string& what, const ArgumentRefused& refused)
{
    ThrowError(refused.overflow ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH, ErrorTexts{refused.text, ""}, what.c_str());
}

// "MoveAbsolute, argument 1 (Pos)": as ThrowCallError names an argument the object refused.
std::string ArgumentName(const std::string& member, size_t position, const std::string& name)
{
    return member + ", argument " + std::to_string(position + 1) + (name.empty() ? "" : " (" + name + ")");
}

// The IntEnum member of an enumeration-typed result; a value the enumeration lacks stays an int.
py::object AsEnum(const MemberInfo& m, py::object value)
{
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) return value;
    static auto* classes = new std::unordered_map<std::string, PyObject*>;  // kept for the process
    auto it = classes->find(m.enumName);
    if (it == classes->end()) {
        py::object cls = py::module_::import(m.enumModule).attr(m.enumName.c_str());
        it = classes->emplace(m.enumName, cls.release().ptr()).first;
    }
    PyObject* member = PyObject_CallOneArg(it->second, value.ptr());
    if (member) return py::reinterpret_steal<py::object>(member);
    PyErr_Clear();
    return value;
}

std::string ArgumentsText(const py::args& args)
{
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + std::string(py::repr(args[i]));
    return out;
}

// Python classes objects of an interface are made as (kavroqx registers them): subclasses of
// Object that add what a Python user expects of that kind of object.
py::dict& InterfaceClasses()
{
    static auto* classes = new py::dict();
    return *classes;
}

// What a registered class's construction takes: the object to wrap.
struct Handoff {
    IUnknown* unknown;
    IDispatch* disp;
    bool loopOwned;
};

class EnumIterator {
public:
    explicit EnumIterator(IEnumVARIANT* e) : enum_(e) {}
    py::object Next()
    {
        EnsureApartment();
        VARIANT item;
        VariantInit(&item);
        ULONG fetched = 0;
        HRESULT hr;
        {
            py::gil_scoped_release unlocked;
            hr = enum_->Next(1, &item, &fetched);
        }
        if (FAILED(hr)) ThrowError(hr, nullptr, "next item");
        if (hr != S_OK || fetched == 0) throw py::stop_iteration();
        struct Clear {
            VARIANT& v;
            ~Clear() { VariantClear(&v); }
        } clear{item};
        return FromVariant(item);
    }

private:
    CComPtr<IEnumVARIANT> enum_;
};

// An AttributeError being raised for `name` of `obj` says both, so that Python's own "Did you
// mean" finds the nearest member through dir(obj).
void NameTheMissingAttribute(PyObject* obj, PyObject* name)
{
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return;
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    if (value && PyObject_IsInstance(value, PyExc_AttributeError) == 1) {
        PyObject* given = PyObject_GetAttrString(value, "name");
        if (given == Py_None || !given) {
            PyErr_Clear();
            PyObject_SetAttrString(value, "name", name);
            PyObject_SetAttrString(value, "obj", obj);
        }
        Py_XDECREF(given);
    }
    PyErr_Clear();
    PyErr_Restore(type, value, trace);
}

// Attribute reads: members first, since Python's own lookup would fail for each of them (an
// AttributeError made and dropped on every read) before __getattr__ ran. The type's own slot,
// not a __getattribute__ method: that one costs a bound method and an argument conversion on
// every read, and reads that cross to a server pay for it again in caches the server's
// run left cold. Dunder names are Python's.
PyObject* GetAttribute(PyObject* self, PyObject* name)
{
    try {
        auto* object = static_cast<DispatchObject*>(
            reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder().value_ptr());
        if (object)
            if (const MemberInfo* m = object->Recent(name)) return object->GetMember(self, m, m->name).release().ptr();
        Py_ssize_t size = 0;
        const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &size) : nullptr;
        if (!text) return PyObject_GenericGetAttr(self, name);
        const std::string_view n(text, size_t(size));
        if (!object || n.starts_with("__")) return PyObject_GenericGetAttr(self, name);
        if (const MemberInfo* m = object->Members().Find(n)) {
            object->Remember(name, m);
            return object->GetMember(self, m, n).release().ptr();
        }
        // What a registered Python class adds, else a name the object itself may know.
        if (PyObject* found = PyObject_GenericGetAttr(self, name)) return found;
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
        PyErr_Clear();
        return object->GetMember(self, nullptr, n).release().ptr();
    } catch (...) {
        py::detail::translate_exception(std::current_exception());
        NameTheMissingAttribute(self, name);
        return nullptr;
    }
}

}  // namespace

DispatchObject::DispatchObject(IUnknown* unknown, IDispatch* disp, bool loopOwned)
    : unknown_(unknown), disp_(disp), loopOwned_(loopOwned)
{
    if (unknown_) unknown_->AddRef();
    if (disp_) disp_->AddRef();
    members_ = disp_ ? MemberTable::For(disp_) : std::make_shared<MemberTable>();
}

DispatchObject::~DispatchObject()
{
    for (RecentName& r : recent_) Py_XDECREF(r.name);
    auto release = [disp = disp_, unknown = unknown_] {
        if (disp) disp->Release();
        if (unknown) unknown->Release();
    };
    if (!loopOwned_ || _Py_IsFinalizing()) {  // the loop has ended by then
        release();
        return;
    }
    // Unlocked: the root's end may fire events whose handlers take the interpreter's lock.
    py::gil_scoped_release unlocked;
    RunOnLoopThread(release);
}

void DispatchObject::Remember(PyObject* name, const MemberInfo* member)
{
    RecentName& slot = recent_[nextRecent_++ % std::size(recent_)];
    Py_INCREF(name);
    Py_XDECREF(slot.name);
    slot = {name, member};
}

DISPID DispatchObject::IdOf(const std::string& name)
{
    if (const MemberInfo* m = members_->Find(name)) return m->id;
    if (!disp_) throw py::attribute_error(name);
    // No type information: ask the object, once per name.
    BSTR text = kp::bstr::FromUtf8(name);
    LPOLESTR names[] = {text};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr;
    {
        py::gil_scoped_release unlocked;
        hr = disp_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    }
    SysFreeString(text);
    if (FAILED(hr)) throw py::attribute_error(Repr() + " has no member " + name);
    return id;
}

py::object DispatchObject::GetMember(py::handle self, const MemberInfo* m, std::string_view name)
{
    EnsureApartment();
    if (!disp_) throw py::attribute_error(std::string(name));
    auto bound = [&](const MemberInfo* member, DISPID id, WORD flags) {
        return py::cast(BoundMember(py::reinterpret_borrow<py::object>(self), member, id, flags,
                                    member ? member->name : std::string(name)));
    };
    if (m && (m->method || !m->get)) return bound(m, m->id, DISPATCH_METHOD);
    size_t inputs = 0;
    if (m)
        for (const ParamInfo& p : m->params) inputs += p.in ? 1 : 0;
    if (m && inputs > 0) return bound(m, m->id, DISPATCH_PROPERTYGET);
    // Unknown kind: read it as a property; a method reads as the bound method.
    if (!m) return bound(nullptr, IdOf(std::string(name)), DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    return Read(*m);
}

py::object DispatchObject::Read(const MemberInfo& m)
{
    struct Call {
        Call() { VariantInit(&result); }
        ~Call()
        {
            VariantClear(&result);
            SysFreeString(excep.bstrDescription);
            SysFreeString(excep.bstrSource);
            SysFreeString(excep.bstrHelpFile);
        }
        VARIANT result;
        EXCEPINFO excep{};
        UINT argErr = UINT(-1);
    } call;
    if (LoggingCalls()) LogCall("call", Repr() + "." + m.name + "()");
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr;
    {
        // The interpreter's own calls: pybind11's guard also looks up its internals each time.
        struct Unlocked {
            PyThreadState* state = PyEval_SaveThread();
            ~Unlocked() { PyEval_RestoreThread(state); }
        } unlocked;
        hr = disp_->Invoke(m.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &call.result, &call.excep,
                           &call.argErr);
    }
    if (FAILED(hr)) ThrowCallError(hr, call.excep, m.name, &m, call.argErr, 0);
    if (hr != S_OK) WarnIfClipped(hr, m.name.c_str());
    return m.enumModule ? AsEnum(m, FromVariant(call.result)) : FromVariant(call.result);
}

std::string DispatchObject::RefusedValueNote(const std::string& member, const py::tuple& args, const MemberInfo* method)
{
    // The values given, by name where the member says them.
    std::string given;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = method && i < method->params.size() ? method->params[i].name + " = " : "";
        given += (i ? ", " : "") + name + py::repr(args[i]).cast<std::string>();
    }
    if (given.empty()) return "";
    // The travel a position must stay in, where the object has limits: an absolute position
    // within them, a relative move within them from where the drive is.
    std::string range;
    try {
        const MemberInfo* lower = members_->Find("LowerLimit");
        const MemberInfo* upper = members_->Find("UpperLimit");
        const MemberInfo* at = members_->Find("_Position");
        const std::string plain = Lower(member.starts_with('_') ? member.substr(1) : member);
        if (lower && upper && at && (plain == "moveabsolute" || plain == "position" || plain == "moverelative")) {
            int64_t low = py::int_(Read(*lower)).cast<int64_t>(), high = py::int_(Read(*upper)).cast<int64_t>();
            if (plain == "moverelative") {
                const int64_t now = py::int_(Read(*at)).cast<int64_t>();
                range = "; a relative move from " + std::to_string(now) + " must be within " + std::to_string(low - now) +
                        " to " + std::to_string(high - now);
            } else {
                range = "; the range is " + std::to_string(low) + " to " + std::to_string(high);
            }
        }
    } catch (py::error_already_set& e) {
        e.restore();
        PyErr_Clear();  // no range to add: the refusal's own text stands
    }
    return "(given " + given + range + ")";
}

VARTYPE DispatchObject::ParameterDataType()
{
    const MemberInfo* dataType = members_->Find("DataType");
    if (!dataType) return VT_VARIANT;
    py::object vt = Read(*dataType);
    const VARTYPE declared = PyLong_Check(vt.ptr()) ? VARTYPE(vt.cast<int32_t>()) : VARTYPE(VT_VARIANT);
    // A parameter of no fixed kind takes any value.
    return declared == VT_EMPTY ? VARTYPE(VT_VARIANT) : declared;
}

void DispatchObject::SetAttr(const std::string& name, py::handle value)
{
    EnsureApartment();
    if (!disp_) throw py::attribute_error(name);
    const MemberInfo* m = members_->Find(name);
    if (m && !m->put && !m->putRef) throw py::attribute_error(name + " cannot be set");
    DISPID id = m ? m->id : IdOf(name);
    bool isObject = AsDispatchObject(value) != nullptr;
    // An object goes by reference where the member has that form; values through put.
    WORD flags = DISPATCH_PROPERTYPUT;
    if (m && m->putRef && (isObject || !m->put)) flags = DISPATCH_PROPERTYPUTREF;
    VARTYPE vt = m ? m->putVt : VARTYPE(VT_VARIANT);
    if (vt == VT_VARIANT && m && m->valueOfParameter) vt = ParameterDataType();
    std::shared_ptr<PendingCall> shared = CallsAreInterruptible() ? std::make_shared<PendingCall>() : nullptr;
    PendingCall local;
    PendingCall& call = shared ? *shared : local;
    call.frame.Reserve(1);
    try {
        call.frame.In(value, vt);
    } catch (const ArgumentRefused& refused) {
        ThrowRefused(m ? m->name : name, refused);
    } catch (const py::type_error& e) {
        ThrowArgumentTypeError(name, e.what());
    }
    if (LoggingCalls()) LogCall("put", Repr() + "." + name + " = " + std::string(py::repr(value)));
    call.params = call.frame.Params(&call.named, 1);
    Execute(call, shared, disp_, id, flags, false);
    if (FAILED(call.hr))
        ThrowCallError(call.hr, call.excep, name, m, UINT(-1), 1, [&](HRESULT code) {
            return IsInvalidArgument(code) ? RefusedValueNote(m ? m->name : name, py::make_tuple(value)) : "";
        });
    WarnIfClipped(call.hr, name.c_str());
}

py::object DispatchObject::Invoke(const MemberInfo* m, DISPID id, WORD flags, py::args args)
{
    EnsureApartment();
    // Reads run directly; a method may be a move that Ctrl+C should not have to wait for.
    std::shared_ptr<PendingCall> shared =
        !(flags & DISPATCH_PROPERTYGET) && CallsAreInterruptible() ? std::make_shared<PendingCall>() : nullptr;
    PendingCall local;
    PendingCall& call = shared ? *shared : local;
    CallFrame& frame = call.frame;
    size_t used = 0;
    bool anyOut = false;
    if (m) {
        const std::vector<ParamInfo>& params = m->params;
        frame.Reserve(params.size());
        size_t inputs = 0;
        for (const ParamInfo& p : params) inputs += p.in ? 1 : 0;
        if (args.size() > inputs)
            ThrowError(DISP_E_BADPARAMCOUNT,
                       ErrorTexts{"takes " + std::to_string(inputs) + " arguments, " + std::to_string(args.size()) +
                                      " given", ""},
                       m->name.c_str());
        size_t position = 0;
        try {
            for (; position < params.size(); ++position) {
                const ParamInfo& p = params[position];
                py::handle value = p.in && used < args.size() ? py::handle(args[used]) : py::handle();
                if (p.in && value) ++used;
                if (p.out) {
                    frame.Out(value, p.vt);
                    anyOut = true;
                } else if (value) {
                    frame.In(value, p.vt);
                } else {
                    break;  // left out: the object's own default, or its count error
                }
            }
        } catch (const ArgumentRefused& refused) {
            ThrowRefused(ArgumentName(m->name, position, params[position].name), refused);
        } catch (const py::type_error& e) {
            ThrowArgumentTypeError(m->name, e.what());
        }
    } else {
        frame.Reserve(args.size());
        try {
            for (py::handle a : args) frame.In(a, VT_VARIANT);
        } catch (const py::type_error& e) {
            ThrowArgumentTypeError(std::to_string(id), e.what());
        }
    }
    const std::string& name = m ? m->name : members_->interfaceName;
    if (LoggingCalls()) LogCall("call", Repr() + "." + name + "(" + ArgumentsText(args) + ")");
    call.params = frame.Params(nullptr, 0);
    Execute(call, shared, disp_, id, flags, true);
    const VARIANT& result = call.result;
    if (FAILED(call.hr))
        ThrowCallError(call.hr, call.excep, name, m, call.argErr, call.params.cArgs, [&](HRESULT code) {
            return IsInvalidArgument(code) && m ? RefusedValueNote(m->name, args, m) : "";
        });
    WarnIfClipped(call.hr, name.c_str());
    if (!anyOut) return m && m->enumModule ? AsEnum(*m, FromVariant(result)) : FromVariant(result);
    // The result first when the member has one, then every out value.
    py::list values;
    if (m->result != VT_EMPTY && m->result != VT_VOID && m->result != VT_HRESULT) values.append(FromVariant(result));
    frame.Outs(values);
    if (values.size() == 1) return values[0];
    return py::tuple(values);
}

py::list DispatchObject::Dir() const
{
    py::list out;
    for (const std::string& n : members_->names) {
        const MemberInfo* m = members_->Find(n);
        if (m && !m->hidden) out.append(n);
    }
    return out;
}

std::string DispatchObject::Repr() const
{
    const std::string& name = members_->interfaceName;
    return "<kavroqx.Object " + (name.empty() ? std::string(disp_ ? "IDispatch" : "IUnknown") : name) + ">";
}

py::object DispatchObject::Iterate()
{
    EnsureApartment();
    if (!disp_) throw py::type_error("not a collection");
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep{};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr = InvokeWithoutLock(disp_, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, &result, excep);
    if (FAILED(hr)) ThrowError(hr, hr == DISP_E_EXCEPTION ? &excep : nullptr, "_NewEnum");
    IEnumVARIANT* e = nullptr;
    if ((result.vt == VT_UNKNOWN || result.vt == VT_DISPATCH) && result.punkVal)
        result.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e));
    VariantClear(&result);
    if (!e) throw py::type_error(Repr() + " gives no enumerator");
    py::object it = py::cast(EnumIterator(e));
    e->Release();
    return it;
}

py::object DispatchObject::Len()
{
    EnsureApartment();
    const MemberInfo* m = members_->Find("Count");
    if (!m) throw py::type_error(Repr() + " has no Count");
    return Invoke(m, m->id, DISPATCH_PROPERTYGET, py::args());
}

int64_t DispatchObject::Count() { return Len().cast<int64_t>(); }

int64_t DispatchObject::ItemBase(int64_t count)
{
    int base = members_->itemBase;
    if (base >= 0 || count == 0) return base < 0 ? 0 : base;
    // Asked once per interface: a collection that has an item 0 counts from 0, else from 1.
    VARIANT index, result;
    VariantInit(&index);
    VariantInit(&result);
    index.vt = VT_I4;
    index.lVal = 0;
    DISPPARAMS params{&index, nullptr, 1, 0};
    EXCEPINFO excep{};
    const MemberInfo* m = members_->Find("Item");
    HRESULT hr = InvokeWithoutLock(disp_, m ? m->id : DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD, params,
                                   &result, excep);
    VariantClear(&result);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
    base = SUCCEEDED(hr) ? 0 : 1;
    members_->itemBase = base;
    return base;
}

py::object DispatchObject::ItemAt(const MemberInfo* m, DISPID id, int64_t index)
{
    try {
        return Invoke(m, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, py::make_tuple(index));
    } catch (py::error_already_set& e) {
        if (!IsError(e)) throw;
        const int64_t count = Count();
        const int64_t base = ItemBase(count);
        if (index >= base && index < base + count) throw;  // the object's own failure
    }
    const int64_t count = Count();
    ThrowIndexError(index, ItemBase(count), count);
}

py::object DispatchObject::Slice(const MemberInfo* m, DISPID id, py::handle slice)
{
    const int64_t count = Count();
    const int64_t base = ItemBase(count);
    // Bounds given in the collection's own numbers; negative ones count from the end.
    auto own = [base](py::object bound) -> py::object {
        if (bound.is_none() || bound.cast<int64_t>() < 0) return bound;
        return py::int_(std::max(bound.cast<int64_t>() - base, int64_t(0)));
    };
    py::object positions = py::reinterpret_steal<py::object>(
        PySlice_New(own(slice.attr("start")).ptr(), own(slice.attr("stop")).ptr(), slice.attr("step").ptr()));
    if (!positions) throw py::error_already_set();
    Py_ssize_t start = 0, stop = 0, step = 1;
    if (PySlice_Unpack(positions.ptr(), &start, &stop, &step) < 0) throw py::error_already_set();
    const Py_ssize_t n = PySlice_AdjustIndices(Py_ssize_t(count), &start, &stop, step);
    py::list items;
    for (Py_ssize_t k = 0; k < n; ++k) items.append(ItemAt(m, id, base + start + k * step));
    return items;
}

py::object DispatchObject::Item(py::handle index)
{
    EnsureApartment();
    const MemberInfo* m = members_->Find("Item");
    DISPID id = m ? m->id : DISPID_VALUE;
    if (PySlice_Check(index.ptr())) return Slice(m, id, index);
    if (PyLong_Check(index.ptr()) && !PyBool_Check(index.ptr())) {
        int64_t i = index.cast<int64_t>();
        if (i < 0) {
            const int64_t count = Count();
            const int64_t base = ItemBase(count);
            if (i + count < 0) ThrowIndexError(i, base, count);
            i += count + base;
        }
        return ItemAt(m, id, i);
    }
    py::tuple args = py::make_tuple(py::reinterpret_borrow<py::object>(index));
    return Invoke(m, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
}

bool DispatchObject::Bool()
{
    // A collection is true when it holds items; any other object is simply there.
    if (!members_->Find("Count") || !members_->Find("Item")) return true;
    return Count() != 0;
}

py::object BoundMember::Call(py::args args)
{
    auto* self = owner_.cast<DispatchObject*>();
    return self->Invoke(member_, id_, flags_, std::move(args));
}

std::string BoundMember::Doc() const
{
    if (!member_) return name_ + "(...)";
    std::string sig = member_->name + "(";
    bool first = true;
    std::vector<std::string> outs;
    if (member_->result != VT_EMPTY && member_->result != VT_VOID) outs.push_back(TypeName(member_->result));
    for (const ParamInfo& p : member_->params) {
        if (p.out) outs.push_back(TypeName(p.vt));
        if (!p.in) continue;
        sig += (first ? "" : ", ") + p.name + ": " + TypeName(p.vt);
        first = false;
    }
    sig += ") -> ";
    if (outs.empty()) sig += "None";
    else if (outs.size() == 1) sig += outs[0];
    else {
        sig += "tuple[";
        for (size_t i = 0; i < outs.size(); ++i) sig += (i ? ", " : "") + outs[i];
        sig += "]";
    }
    return member_->help.empty() ? sig : sig + "\n\n" + member_->help;
}

std::string BoundMember::Repr() const { return "<kavroqx member " + name_ + ">"; }

DispatchObject* AsDispatchObject(py::handle value)
{
    if (!py::isinstance<DispatchObject>(value)) return nullptr;
    return value.cast<DispatchObject*>();
}

py::object Wrap(IUnknown* unknown, IDispatch* disp, bool loopOwned)
{
    auto object = std::make_unique<DispatchObject>(unknown, disp, loopOwned);
    py::dict& classes = InterfaceClasses();
    if (!object->Members().interfaceName.empty() && classes.size() > 0) {
        py::str name(object->Members().interfaceName);
        if (classes.contains(name)) {
            Handoff handoff{unknown, disp, loopOwned};
            object.reset();  // the class's construction makes its own
            return classes[name](py::capsule(&handoff, "kavroqx.handoff"));
        }
    }
    return py::cast(object.release(), py::return_value_policy::take_ownership);
}

py::object WrapDispatch(IDispatch* disp)
{
    if (!disp) return py::none();
    return Wrap(disp, disp, false);
}

py::object WrapUnknown(IUnknown* unknown)
{
    if (!unknown) return py::none();
    return py::cast(new DispatchObject(unknown, nullptr), py::return_value_policy::take_ownership);
}

py::object CreateObject(const std::string& name)
{
    EnsureApartment();
    BSTR text = kp::bstr::FromUtf8(name);
    CLSID clsid{};
    HRESULT hr = !name.empty() && name[0] == '{' ? CLSIDFromString(text, &clsid) : CLSIDFromProgID(text, &clsid);
    SysFreeString(text);
    if (FAILED(hr)) ThrowError(hr, nullptr, name.c_str());
    IDispatch* disp = nullptr;
    ErrorTexts taken;
    {
        py::gil_scoped_release unlocked;
        RunOnLoopThread([&] {
            SetErrorInfo(0, nullptr);  // what a failure leaves is then its own
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&disp));
            // The error information is the loop thread's: a failure's text is taken there.
            if (FAILED(hr)) taken = TakeErrorInfo();
        });
    }
    if (FAILED(hr)) ThrowError(hr, std::move(taken), name.c_str());
    py::object wrapped = Wrap(disp, disp, true);
    disp->Release();
    return wrapped;
}

void DefineObjects(py::module_& module)
{
    py::class_<DispatchObject>(module, "Object", "An automation object, late-bound through its IDispatch.",
                               py::custom_type_setup([](PyHeapTypeObject* type) { type->ht_type.tp_getattro = GetAttribute; }))
        // Only the package makes objects: a registered class is constructed with the object to wrap.
        .def(py::init([](py::capsule handoff) {
            if (std::string(handoff.name() ? handoff.name() : "") != "kavroqx.handoff")
                throw py::type_error("kavroqx objects come from Dispatch and from other objects");
            auto* h = handoff.get_pointer<Handoff>();
            return new DispatchObject(h->unknown, h->disp, h->loopOwned);
        }))
        .def("__bool__", &DispatchObject::Bool)
        .def("__setattr__",
             [](py::handle self, py::str name, py::handle value) {
                 try {
                     self.cast<DispatchObject*>()->SetAttr(name.cast<std::string>(), value);
                 } catch (const py::attribute_error& e) {
                     e.set_error();
                     NameTheMissingAttribute(self.ptr(), name.ptr());
                     throw py::error_already_set();
                 }
             })
        .def("__dir__", &DispatchObject::Dir)
        .def("__repr__", &DispatchObject::Repr)
        .def("__iter__", &DispatchObject::Iterate)
        .def("__len__", [](DispatchObject& self) { return self.Len().cast<Py_ssize_t>(); })
        .def("__getitem__", &DispatchObject::Item)
        .def("__eq__", [](DispatchObject& self, py::handle other) {
            DispatchObject* o = AsDispatchObject(other);
            if (!o) return false;
            // Identity is the IUnknown of each.
            CComPtr<IUnknown> a, b;
            self.Unknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
            o->Unknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
            return a.p == b.p;
        })
        .def("__hash__", [](DispatchObject& self) {
            CComPtr<IUnknown> a;
            self.Unknown()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
            return std::hash<void*>()(a.p);
        });
    py::class_<BoundMember>(module, "Member", "A method of an automation object, bound to it.")
        .def("__call__", &BoundMember::Call)
        .def("__repr__", &BoundMember::Repr)
        .def_property_readonly("__doc__", &BoundMember::Doc);
    py::class_<EnumIterator>(module, "Enumerator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &EnumIterator::Next);
    module.def(
        "_register_interface_class",
        [](const std::string& interfaceName, py::object cls) { InterfaceClasses()[py::str(interfaceName)] = cls; },
        "Objects of the interface are made as `cls`, a subclass of Object (for the package's own use).");
    module.def("Dispatch", &CreateObject, py::arg("name"),
               "The object of a ProgID (with or without version) or a CLSID text \"{...}\", late-bound.");
}

}  // namespace kavroqx
