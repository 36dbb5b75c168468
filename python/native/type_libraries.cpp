#include "python/native/type_libraries.h"

#include <cstring>
#include <iterator>

#include "idl/KavroQx.h"
#include "idl/KavroQxS.h"

namespace kavroqx {
namespace {

const kp::com::LibraryDesc* const kLibraries[] = {&kp::idl::KAVROQXSLib, &kp::idl::QXSCOPELib};
// The generated enumeration modules, in the order of kLibraries.
const char* const kEnumModules[] = {"kavroqx.KavroQxS", "kavroqx.KavroQx"};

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

const char* EnumModuleOf(const char* typeName)
{
    if (!typeName) return nullptr;
    for (size_t l = 0; l < std::size(kLibraries); ++l)
        for (size_t i = 0; i < kLibraries[l]->enumCount; ++i)
            if (std::strcmp(typeName, kLibraries[l]->enums[i].name) == 0) return kEnumModules[l];
    return nullptr;
}

}  // namespace kavroqx
