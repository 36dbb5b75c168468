// Runs a program of the build to its end, as a user at a shell would, and keeps what it
// wrote on standard error.
#pragma once

#include <string>
#include <vector>

namespace kp::testing {

struct ProgramRun {
    int exitCode = -1;   // 128 + signal for a killed program; -1 when it could not start
    std::string errors;  // everything written on standard error
};

// `program` is a path; `workingDir` "" keeps the current directory.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workingDir = "");

// Folder of the build's programs and libraries (KAVRO_TEST_BIN_DIR).
std::string BuildBinDir();

}  // namespace kp::testing
