/*
 * Reads numbers from text that need not end in a NUL. Both integer readers share Scan, which
 * collects sign, magnitude and an overflow flag, and each then applies its own range rule. The
 * double reader hands a terminated copy to strtod_l.
 */
#include "platform/text/c_numbers.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/text/c_locale.h"
#include "platform/text/characters.h"

namespace kp::text {

namespace {

int DigitValue(char c, int base)
{
    // 99 lies above both bases, so a character that is no digit gives -1.
    int v = 99;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
    return v < base ? v : -1;
}

struct Scanned {
    bool negative = false;
    bool overflow = false;
    uint64_t magnitude = 0;
    size_t used = 0;  // 0 when no digit was read
};

Scanned Scan(std::string_view text, int base)
{
    Scanned s;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && IsSpace(text[i])) ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) s.negative = text[i++] == '-';
    // A "0x" counts only with a hex digit after it; else the '0' alone is the number.
    if (base == 16 && i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitValue(text[i + 2], 16) >= 0)
        i += 2;
    const size_t first = i;
    for (int d; i < n && (d = DigitValue(text[i], base)) >= 0; ++i) {
        const auto digit = uint64_t(d);
        // Tests before multiplying, so the magnitude never wraps: in base 10, 1844674407370955161
        // still takes a 5 (giving UINT64_MAX) but not a 6. The loop runs on after an overflow so
        // that `used` covers the remaining digits.
        if (s.magnitude > (UINT64_MAX - digit) / uint64_t(base)) s.overflow = true;
        else s.magnitude = s.magnitude * uint64_t(base) + digit;
    }
    // Without digits, skipped spaces and a sign do not count as read: " -" gives 0.
    s.used = i == first ? 0 : i;
    return s;
}

}  // namespace

int64_t ReadCLong(std::string_view text, int base, size_t* used)
{
    const Scanned s = Scan(text, base);
    if (used) *used = s.used;
    constexpr uint64_t kMinMagnitude = uint64_t(INT64_MAX) + 1;
    if (s.negative) {
        // A magnitude of exactly 2^63 returns here too, as negating it below would not fit
        // int64_t.
        if (s.overflow || s.magnitude >= kMinMagnitude) return INT64_MIN;
        return -int64_t(s.magnitude);
    }
    if (s.overflow || s.magnitude > uint64_t(INT64_MAX)) return INT64_MAX;
    return int64_t(s.magnitude);
}

uint64_t ReadCUnsigned(std::string_view text, int base)
{
    const Scanned s = Scan(text, base);
    // Overflow wins over the sign, while "-1" gives 2^64 - 1.
    if (s.overflow) return UINT64_MAX;
    return s.negative ? uint64_t(0) - s.magnitude : s.magnitude;
}

double ReadCDouble(std::string_view text, size_t* used, bool* outOfRange)
{
    // The one place a double is read: the C library's rounding and forms, in the C locale.
    const std::string copy(text.substr(0, text.find('\0')));
    char* end = nullptr;
    const int saved = errno;
    // strtod_l sets errno only on an error, so an old ERANGE must be cleared first; the caller's
    // value is put back afterwards.
    errno = 0;
    const double value = strtod_l(copy.c_str(), &end, CLocale());
    if (outOfRange) *outOfRange = errno == ERANGE;
    errno = saved;
    if (used) *used = size_t(end - copy.c_str());
    return value;
}

}  // namespace kp::text
