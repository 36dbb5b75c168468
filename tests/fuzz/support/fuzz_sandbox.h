// The fuzz targets that touch the registry, files or libraries run in a private sandbox of
// folders, made once per process and removed at exit.
#pragma once

#include <string>

namespace kp::fuzz {

// Enters the sandbox (once); the install folder holds `library` as libQxDummy.so and the
// simulator's default ini files from `defaultsDir` when they are given.
void EnterSandbox(const char* library = nullptr, const char* defaultsDir = nullptr);
std::string InstallBinDir();
std::string InstallDataDir();

}  // namespace kp::fuzz
