#include "python/native/dispatch_object.h"

#include <pybind11/stl.h>

#include <vector>

#include "platform/base/bstr.h"
#include "platform/base/guid.h"
#include "platform/com/automation/enum_variant.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/prog_id.h"
#include "python/native/apartment.h"
#include "python/native/com_error.h"
#include "python/native/interface_classes.h"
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
    void In(py::handle value, bool nullObject)
    {
        values_.emplace_back();
        ToVariant(value, values_.back(), nullObject);
    }
    // An out or in-out parameter: a VARIANT reference to its value (the given one, or empty).
    void Out(py::handle value, bool nullObject)
    {
        targets_.emplace_back();
        if (value) ToVariant(value, targets_.back(), nullObject);
        else VariantInit(&targets_.back());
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

bool TakesObject(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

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
                          EXCEPINFO& excep)
{
    py::gil_scoped_release unlocked;
    return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &excep, nullptr);
}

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

}  // namespace

DispatchObject::DispatchObject(IUnknown* unknown, IDispatch* disp) : unknown_(unknown), disp_(disp)
{
    if (unknown_) unknown_->AddRef();
    if (disp_) disp_->AddRef();
    members_ = disp_ ? MemberTable::For(disp_) : std::make_shared<MemberTable>();
}

DispatchObject::~DispatchObject()
{
    if (disp_) disp_->Release();
    if (unknown_) unknown_->Release();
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

py::object DispatchObject::GetAttr(const std::string& name)
{
    EnsureApartment();
    if (!disp_) throw py::attribute_error(name);
    const MemberInfo* m = members_->Find(name);
    py::object self = py::cast(this, py::return_value_policy::reference);
    if (m && (m->method || !m->get)) return py::cast(BoundMember(self, m, m->id, DISPATCH_METHOD, m->name));
    size_t inputs = 0;
    if (m)
        for (const ParamInfo& p : m->params) inputs += p.in ? 1 : 0;
    if (m && inputs > 0) return py::cast(BoundMember(self, m, m->id, DISPATCH_PROPERTYGET, m->name));
    DISPID id = m ? m->id : IdOf(name);
    if (!m) {
        // Unknown kind: read it as a property; a method reads as the bound method.
        return py::cast(BoundMember(self, nullptr, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, name));
    }
    return Invoke(m, id, DISPATCH_PROPERTYGET, py::args());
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
    bool nullObject = m && !m->putParams.empty() && TakesObject(m->putParams.back().vt);
    CallFrame frame;
    frame.Reserve(1);
    frame.In(value, nullObject);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = frame.Params(&named, 1);
    EXCEPINFO excep{};
    HRESULT hr = InvokeWithoutLock(disp_, id, flags, params, nullptr, excep);
    if (FAILED(hr)) ThrowError(hr, hr == DISP_E_EXCEPTION ? &excep : nullptr, name.c_str());
}

py::object DispatchObject::Invoke(const MemberInfo* m, DISPID id, WORD flags, py::args args)
{
    EnsureApartment();
    CallFrame frame;
    size_t used = 0;
    bool anyOut = false;
    if (m) {
        const std::vector<ParamInfo>& params = m->params;
        frame.Reserve(params.size());
        size_t inputs = 0;
        for (const ParamInfo& p : params) inputs += p.in ? 1 : 0;
        if (args.size() > inputs)
            throw py::type_error(m->name + " takes " + std::to_string(inputs) + " arguments, " +
                                 std::to_string(args.size()) + " given");
        for (const ParamInfo& p : params) {
            py::handle value = p.in && used < args.size() ? py::handle(args[used]) : py::handle();
            if (p.in && value) ++used;
            if (p.out) {
                frame.Out(value, TakesObject(p.vt));
                anyOut = true;
            } else if (value) {
                frame.In(value, TakesObject(p.vt));
            } else {
                break;  // left out: the object's own default, or its count error
            }
        }
    } else {
        frame.Reserve(args.size());
        for (py::handle a : args) frame.In(a, false);
    }
    DISPPARAMS params = frame.Params(nullptr, 0);
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep{};
    HRESULT hr = InvokeWithoutLock(disp_, id, flags, params, &result, excep);
    struct Clear {
        VARIANT& v;
        ~Clear() { VariantClear(&v); }
    } clear{result};
    if (FAILED(hr)) ThrowError(hr, hr == DISP_E_EXCEPTION ? &excep : nullptr, m ? m->name.c_str() : nullptr);
    if (!anyOut) return FromVariant(result);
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

py::object DispatchObject::Item(py::handle index)
{
    EnsureApartment();
    const MemberInfo* m = members_->Find("Item");
    DISPID id = m ? m->id : DISPID_VALUE;
    py::tuple args = py::make_tuple(py::reinterpret_borrow<py::object>(index));
    return Invoke(m, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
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

py::object WrapDispatch(IDispatch* disp)
{
    if (!disp) return py::none();
    return NewInstance(new DispatchObject(disp, disp));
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
    {
        py::gil_scoped_release unlocked;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&disp));
    }
    if (FAILED(hr)) ThrowError(hr, nullptr, name.c_str());
    py::object wrapped = WrapDispatch(disp);
    disp->Release();
    return wrapped;
}

void DefineObjects(py::module_& module)
{
    py::class_<DispatchObject>(module, "Object", "An automation object, late-bound through its IDispatch.")
        // Members first: Python's own lookup would fail for each of them (an AttributeError
        // made and dropped on every read) before __getattr__ ran. Dunder names are Python's.
        .def("__getattribute__",
             [](py::object self, py::str name) -> py::object {
                 std::string n = name;
                 if (n.size() > 1 && n[0] == '_' && n[1] == '_') {
                     PyObject* found = PyObject_GenericGetAttr(self.ptr(), name.ptr());
                     if (!found) throw py::error_already_set();
                     return py::reinterpret_steal<py::object>(found);
                 }
                 return self.cast<DispatchObject&>().GetAttr(n);
             })
        .def("__setattr__", &DispatchObject::SetAttr)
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
    module.def("Dispatch", &CreateObject, py::arg("name"),
               "The object of a ProgID (with or without version) or a CLSID text \"{...}\", late-bound.");
}

}  // namespace kavroqx
