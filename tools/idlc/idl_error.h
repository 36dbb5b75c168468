// A fault in an .idl file, reported as "file:line: message".
#pragma once

#include <stdexcept>
#include <string>

namespace kp::idlc {

class IdlError : public std::runtime_error {
public:
    IdlError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + message)
    {
    }
};

}  // namespace kp::idlc
