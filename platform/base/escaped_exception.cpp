/*
 * Asks the C++ runtime for the type of the exception being handled, then rethrows it locally to
 * reach its text.
 */
#include "platform/base/escaped_exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace kp {

std::string DescribeCurrentException()
{
    std::string text = "an unknown exception";
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        // Falls back to the mangled name when demangling fails; free accepts the null left then.
        text = status == 0 && name ? name : type->name();
        std::free(name);
    }
    try {
        throw;
    } catch (const std::exception& e) {
        text += ": ";
        text += e.what();
    } catch (...) {
    }
    return text;
}

}  // namespace kp
