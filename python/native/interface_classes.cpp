/*
 * Keeps a process-wide map from interface IID to Python class and uses it to pick the type of a
 * newly wrapped object. Python fills the map through _register_interfaces; NewInstance then looks
 * up the object's IID in it. An object wrapped before its class is registered gets the generic
 * class.
 */
#include "python/native/interface_classes.h"

#include <cctype>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/base/guid.h"
#include "python/native/dispatch_object.h"

namespace py = pybind11;

namespace kavroqx {
namespace {

std::string Key(std::string text)
{
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// By upper-case braced IID; the classes live as long as the interpreter.
std::unordered_map<std::string, py::object>& Classes()
{
    static auto* classes = new std::unordered_map<std::string, py::object>();
    return *classes;
}

}  // namespace

py::object NewInstance(DispatchObject* object)
{
    // Owns the object until a wrapper takes it over, so an exception from the lookup or the
    // allocation frees it.
    std::unique_ptr<DispatchObject> owned(object);
    auto found = Classes().find(Key(kp::guid::ToString(object->Members().iid)));
    if (found == Classes().end()) return py::cast(owned.release(), py::return_value_policy::take_ownership);
    // As pybind11 wraps an owned pointer, with the interface's class (a subclass adding no
    // state) as the instance's type.
    const py::detail::type_info* info = py::detail::get_type_info(typeid(DispatchObject));
    auto* type = reinterpret_cast<PyTypeObject*>(found->second.ptr());
    auto* instance = reinterpret_cast<py::detail::instance*>(py::detail::make_new_instance(type));
    py::object wrapper = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(instance));
    instance->get_value_and_holder(info).value_ptr() = owned.release();
    instance->owned = true;
    // Reads the pointer and the owned flag to build the holder, so both must be set before it.
    info->init_instance(instance, nullptr);
    return wrapper;
}

void DefineInterfaceClasses(py::module_& module)
{
    module.def(
        "_register_interfaces",
        [](py::dict classes) {
            for (auto [iid, cls] : classes)
                Classes()[Key(iid.cast<std::string>())] = py::reinterpret_borrow<py::object>(cls);
        },
        "Makes objects of each IID (a braced text) instances of its class.");
}

}  // namespace kavroqx
