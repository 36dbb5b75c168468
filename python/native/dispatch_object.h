// The late-bound Python object over an IDispatch: attributes read and set properties, calls
// call methods, collections iterate, and the object is released when Python lets go of it.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string_view>

#include "platform/com/atl/com_ptr.h"
#include "python/native/member_table.h"

namespace kavroqx {

class DispatchObject {
public:
    // `loopOwned`: created on the package's loop thread, and released there too, so that a
    // root's end (its windows, its relay thread) never races the loop dispatching to it.
    DispatchObject(IUnknown* unknown, IDispatch* disp, bool loopOwned = false);
    ~DispatchObject();
    IDispatch* Get() const { return disp_; }
    IUnknown* Unknown() const { return unknown_; }
    const MemberTable& Members() const { return *members_; }
    // The member an attribute name found last time: the same interned name object, so no
    // text to look up again (null: not among the recent ones).
    const MemberInfo* Recent(PyObject* name) const
    {
        for (const RecentName& r : recent_)
            if (r.name == name) return r.member;
        return nullptr;
    }
    void Remember(PyObject* name, const MemberInfo* member);

    // A member found in the table (null: resolved by name through the object); `self` is
    // this object's Python object, which a bound method holds.
    pybind11::object GetMember(pybind11::handle self, const MemberInfo* m, std::string_view name);
    void SetAttr(const std::string& name, pybind11::handle value);
    // Calls member `id` (of `member`, null when the object has no type information).
    pybind11::object Invoke(const MemberInfo* member, DISPID id, WORD flags, pybind11::args args);
    DISPID IdOf(const std::string& name);
    pybind11::list Dir() const;
    std::string Repr() const;
    pybind11::object Iterate();
    pybind11::object Len();
    pybind11::object Item(pybind11::handle index);
    bool Bool();

private:
    // A property without arguments: most reads, so the shortest way through.
    pybind11::object Read(const MemberInfo& m);
    // The type a parameter object's Value holds (its DataType): what a put must be.
    VARTYPE ParameterDataType();
    // For a value the object refused: the values given and, where the object has limits, the
    // range they must be in: "(given Pos = 401000; the range is 0 to 400000)".
    std::string RefusedValueNote(const std::string& member, const pybind11::tuple& args,
                                 const MemberInfo* method = nullptr);
    int64_t Count();
    int64_t ItemBase(int64_t count);
    pybind11::object ItemAt(const MemberInfo* m, DISPID id, int64_t index);
    pybind11::object Slice(const MemberInfo* m, DISPID id, pybind11::handle slice);

    IUnknown* unknown_;
    IDispatch* disp_;
    bool loopOwned_;
    std::shared_ptr<const MemberTable> members_;
    // Holds a reference to each name, so an address seen here is never another name's.
    struct RecentName {
        PyObject* name = nullptr;
        const MemberInfo* member = nullptr;
    };
    RecentName recent_[4];
    unsigned nextRecent_ = 0;
};

// A method (or property with arguments) of one object, bound for calling.
class BoundMember {
public:
    BoundMember(pybind11::object owner, const MemberInfo* member, DISPID id, WORD flags, std::string name)
        : owner_(std::move(owner)), member_(member), id_(id), flags_(flags), name_(std::move(name)) {}
    pybind11::object Call(pybind11::args args);
    std::string Doc() const;
    std::string Repr() const;

private:
    pybind11::object owner_;
    const MemberInfo* member_;  // lives in the owner's member table
    DISPID id_;
    WORD flags_;
    std::string name_;
};

// The wrapped object of a Python value, else null.
DispatchObject* AsDispatchObject(pybind11::handle value);
// A Python object for `disp` (None for null); takes its own reference.
pybind11::object WrapDispatch(IDispatch* disp);
pybind11::object WrapUnknown(IUnknown* unknown);
// Creates the object of a ProgID or "{CLSID}" text.
pybind11::object CreateObject(const std::string& name);

void DefineObjects(pybind11::module_& module);

}  // namespace kavroqx
