// The run both compilers share: read and resolve one .idl file, write what it makes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/idlc/resolved_model.h"

namespace kp::idlc {

struct Output {
    std::string path;
    std::string text;
};

// Reads and resolves `input` and writes every output `make` gives for it, each through a
// temporary file, so a failed run never leaves half an output behind. Prints a failure on
// standard error with `tool`'s name; returns the exit status (0 or 1).
// Reads and resolves `input`; prints a failure on standard error and gives nothing then.
std::optional<ResolvedFile> ReadResolved(const std::string& input);

// Writes each output through a temporary file; prints a failure as CompileFile does.
int WriteOutputs(const char* tool, const std::vector<Output>& outputs);

int CompileFile(const char* tool, const std::string& input,
                const std::function<std::vector<Output>(const ResolvedFile&)>& make);

}  // namespace kp::idlc
