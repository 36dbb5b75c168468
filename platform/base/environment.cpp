/*
 * Folds unset and empty variables into one empty string.
 */
#include "platform/base/environment.h"

#include <cstdlib>

namespace kp {

std::string EnvText(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : "";
}

}  // namespace kp
