// Shared by the object framework tests: the test program's module object and a registry dump.
#pragma once

#include "platform/testing/registry_dump.h"

#include <string>

#include "platform/com/atl/atlcom.h"
#include "platform/registry/registry.h"

namespace kp::testing {

// Counts Lock and Unlock, to show that objects reach the overridden virtual Unlock.
class TestModule : public CComModule {
public:
    LONG Lock() override
    {
        ++locks;
        return CComModule::Lock();
    }
    LONG Unlock() override
    {
        ++unlocks;
        return CComModule::Unlock();
    }
    int locks = 0;
    int unlocks = 0;
};

// The program's module object, initialised with the program's object map on first use.
TestModule& AtlModule();


// Path of a library in the build's bin folder.
std::string TestLibraryPath(const std::string& name);

}  // namespace kp::testing
