#include "python/native/type_libraries.h"

#include "idl/KavroQx.h"
#include "idl/KavroQxS.h"

namespace kavroqx {
namespace {

const kp::com::LibraryDesc* const kLibraries[] = {&kp::idl::KAVROQXSLib, &kp::idl::QXSCOPELib};

}  // namespace

const kp::com::InterfaceDesc* InterfaceNamed(const std::string& name)
{
    for (const kp::com::LibraryDesc* lib : kLibraries)
        for (size_t i = 0; i < lib->interfaceCount; ++i)
            if (name == lib->interfaces[i]->name) return lib->interfaces[i];
    return nullptr;
}

const IID* DefaultSourceOf(REFIID iid)
{
    for (const kp::com::LibraryDesc* lib : kLibraries)
        for (size_t i = 0; i < lib->coclassCount; ++i) {
            const kp::com::CoclassDesc& c = lib->coclasses[i];
            if (c.defaultInterface && *c.defaultInterface == iid && c.defaultSource) return c.defaultSource;
        }
    return nullptr;
}

}  // namespace kavroqx
