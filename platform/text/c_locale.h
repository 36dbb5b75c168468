// The C locale as an object, for reads and writes of numbers that must not follow the locale a
// process sets (a comma locale reads "0.05" as 0 and prints 0.05 as "0,05"). Text of the wire,
// settings and files goes through these.
#pragma once

#include <locale.h>

#include <string>

#include "platform/base/types.h"

namespace kp::text {

// The C locale, made once and kept for the life of the process.
KP_API locale_t CLocale();

// snprintf in the C locale, whatever locale the process or the thread has set.
KP_API std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kp::text
