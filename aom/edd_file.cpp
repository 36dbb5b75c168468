/*
 * Reads an output channel's settings from an ini file through the profile functions, with a
 * built-in default for each key that is missing.
 */
#include "aom/edd_file.h"

#include <cstdio>
#include <cstdlib>

#include "platform/fs/profile.h"
#include "platform/text/c_locale.h"
#include "platform/text/c_numbers.h"

namespace fotelyn {

namespace {

constexpr const char* kSection = "LIC";

// The profile call deals in strings, so the default travels as text too, 0.05 as "0.05", formatted
// and parsed by the C-locale helpers to keep the point as decimal sign.
double ReadNumber(const char* key, double defaultValue, const std::string& path)
{
    const std::string def = kp::text::FormatC("%.12lg", defaultValue);
    char value[256] = {};
    GetPrivateProfileStringA(kSection, key, def.c_str(), value, sizeof value, path.c_str());
    return kp::text::ReadCDouble(value);
}

}  // namespace

EddData ReadEddFile(const std::string& path)
{
    EddData d;
    d.extRef = ReadNumber("ExtRef", 0, path);
    d.lowerLimit = ReadNumber("LowerLimit", 0, path);
    d.higherLimit = ReadNumber("HigherLimit", 1.0, path);
    d.riseTime = ReadNumber("RiseTime", 0.05, path);
    d.actAsShutter = int32_t(GetPrivateProfileIntA(kSection, "ActAsShutter", 0, path.c_str()));
    return d;
}

}  // namespace fotelyn
