/*
 * Answers lookups by scanning one fixed table of linked-in library descriptions. Each search walks
 * the libraries in table order and stops at the first match, while EventInterfaces collects across
 * them all. The returned pointers lead into the descriptions or static strings, so callers never
 * free them.
 */
#include "python/native/type_libraries.h"

#include <cstring>
#include <iterator>

#include "idl/KavroQx.h"
#include "idl/KavroQxS.h"
#include "idl/KolParam2.h"

namespace kavroqx {
namespace {

// The order decides which library wins when two describe the same name.
const kp::com::LibraryDesc* const kLibraries[] = {&kp::idl::KAVROQXSLib, &kp::idl::QXSCOPELib,
                                                  &kp::idl::KolParam2Lib};
// The generated enumeration modules, in the order of kLibraries.
const char* const kEnumModules[] = {"kavroqx.KavroQxS", "kavroqx.KavroQx", "kavroqx.KolParam2"};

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
            // A class without a default source is passed over, so a later class with the same
            // default interface can still answer.
            if (c.defaultInterface && *c.defaultInterface == iid && c.defaultSource) return c.defaultSource;
        }
    return nullptr;
}

std::vector<IID> EventInterfaces()
{
    std::vector<IID> out;
    // Nothing removes duplicates: an interface described in two libraries is listed twice.
    for (const kp::com::LibraryDesc* lib : kLibraries)
        for (size_t i = 0; i < lib->interfaceCount; ++i)
            if (lib->interfaces[i]->flags & kp::com::kItfDispinterface) out.push_back(lib->interfaces[i]->iid);
    return out;
}

const char* EnumModuleOf(const char* typeName)
{
    // strcmp needs a real string, so null is answered first.
    if (!typeName) return nullptr;
    for (size_t l = 0; l < std::size(kLibraries); ++l)
        for (size_t i = 0; i < kLibraries[l]->enumCount; ++i)
            if (std::strcmp(typeName, kLibraries[l]->enums[i].name) == 0) return kEnumModules[l];
    return nullptr;
}

}  // namespace kavroqx
