// A private set of folders for one test process: runtime directory, registry, AppData and
// the install tree. Child processes inherit it through the environment.
#pragma once

#include <string>

namespace kp::testing {

class Sandbox {
public:
    // Creates the folders under the system temporary directory and points the layer at them.
    static void Enter();
    // Removes the folders (only from the process that created them), unless KeepAtExit was
    // called: then says where they stay.
    static void Leave();
    static void KeepAtExit();

    static const std::string& Root();
    static std::string RuntimeDir();
    static std::string RegistryDir();
    static std::string AppDataDir();
    static std::string ProgramFilesDir();
    static std::string InstallBinDir();   // <ProgramFiles>/Kavro/Shared/Bin
    static std::string InstallDataDir();  // <ProgramFiles>/Kavro/Shared/Data
};

}  // namespace kp::testing
