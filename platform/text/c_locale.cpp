/*
 * Formats numbers in the C locale by switching the calling thread's locale for the length of one
 * scope. FormatC opens that scope, prints into a stack buffer and prints again into a string when
 * the text is longer. An empty result or a formatting error gives "".
 */
#include "platform/text/c_locale.h"

#include <cstdarg>
#include <cstdio>

namespace kp::text {

namespace {

// Sets the calling thread's locale to C for its life; other threads keep theirs.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

}  // namespace

locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

std::string FormatC(const char* format, ...)
{
    const CLocaleScope c;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n > 0 && size_t(n) < sizeof small) text.assign(small, size_t(n));
    else if (n > 0) {
        // One extra char for the terminating NUL, cut off again below: 256 characters already take
        // this path.
        text.assign(size_t(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(size_t(n));
    }
    va_end(again);
    return text;
}

}  // namespace kp::text
