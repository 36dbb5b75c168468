// Shared by the parameter library's tests: the library loaded from the build, its exports,
// a dump of the registry, and a fixture that registers the library and initialises COM.
#pragma once

#include "platform/testing/registry_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "idl/KolParam2.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/registry/registry.h"

namespace kp::testing {

// The library as the build left it (bin folder of the build tree).
std::string KolParamLibraryPath();
// Loads the library (once) and calls one of its HRESULT() exports.
HRESULT CallKolParamExport(const char* name);

// An MTA thread with the library registered in the sandbox registry.
class KolParamTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new enumeration list by class identifier.
    CComPtr<IKolParamEnumList> NewList();
    // A list of {value, name} VT_I4 items.
    CComPtr<IKolParamEnumList> NewList(std::initializer_list<std::pair<LONG, const char*>> items);
};

}  // namespace kp::testing
