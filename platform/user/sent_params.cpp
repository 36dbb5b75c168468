/*
 * Carries a message's parameters from a sender of one charset to a window of another and brings
 * the answer back. The constructor copies a text being set, or makes a buffer for a text being
 * fetched, in the window's charset. The window procedure then works on that private storage
 * through WParam and LParam. Finish must run afterwards, while the caller's buffer is still valid,
 * because it writes there.
 */
#include "platform/user/sent_params.h"

#include <algorithm>
#include <cstring>

#include "platform/base/text.h"

namespace kp::user {

namespace {

// Wide copy into `size` units, never splitting a surrogate pair; returns the units copied.
size_t CopyWide(char16_t* dst, size_t size, std::u16string_view src)
{
    if (size == 0) return 0;
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    // With size 3 and a source of one letter plus a surrogate pair, n is first 2 and would end on
    // the high half, so it drops to 1.
    if (n > 0 && n < src.size() && src[n - 1] >= 0xD800 && src[n - 1] <= 0xDBFF) --n;
    std::memcpy(dst, src.data(), n * sizeof(char16_t));
    dst[n] = 0;
    return n;
}

}  // namespace

SentParams::SentParams(UINT message, WPARAM wParam, LPARAM lParam, Charset sender, Charset window)
    : message_(message), wParam_(wParam), lParam_(lParam), sender_(sender), window_(window)
{
    if (message == WM_SETTEXT && lParam != 0) {
        ownText_ = true;
        if (sender == Charset::Ansi) narrow_ = reinterpret_cast<const char*>(lParam);
        else wide_ = reinterpret_cast<const char16_t*>(lParam);
        if (sender != window) {
            if (window == Charset::Ansi) narrow_ = kp::text::ToUtf8(wide_);
            else wide_ = kp::text::ToUtf16(narrow_);
        }
    } else if (message == WM_GETTEXT) {
        ownText_ = true;
        callerSize_ = wParam;
        callerBuffer_ = lParam;
        // With no room or no buffer there is nothing to fetch: the procedure sees 0 and null, and
        // Finish passes its result through.
        if (wParam == 0 || lParam == 0) {
            wParam_ = 0;
            ownText_ = false;
            lParam_ = 0;
            return;
        }
        // A UTF-16 unit becomes at most 3 UTF-8 bytes; a UTF-8 byte at most one unit.
        size_t size = sender == Charset::Wide && window == Charset::Ansi ? wParam * 3 : wParam;
        if (window == Charset::Ansi) narrow_.assign(size, '\0');
        else wide_.assign(size, u'\0');
        wParam_ = size;
    }
}

LPARAM SentParams::LParam()
{
    if (!ownText_) return lParam_;
    return window_ == Charset::Ansi ? reinterpret_cast<LPARAM>(narrow_.data())
                                    : reinterpret_cast<LPARAM>(wide_.data());
}

LRESULT SentParams::Finish(LRESULT result)
{
    if (message_ == WM_GETTEXTLENGTH && sender_ != window_) {
        // An upper bound, as the platform documents: a UTF-16 unit needs up to 3 UTF-8 bytes,
        // and UTF-8 bytes never fewer than the units they encode.
        return window_ == Charset::Wide && result > 0 ? result * 3 : result;
    }
    if (message_ != WM_GETTEXT || callerSize_ == 0 || callerBuffer_ == 0) return result;
    size_t got = result < 0 ? 0 : size_t(result);
    std::u16string_view wide;
    std::string_view narrow;
    // The procedure's count is not taken at its word: a negative one becomes 0, and 30 returned
    // for "abc" is cut to 3 at the terminator.
    if (window_ == Charset::Ansi) narrow = std::string_view(narrow_.data(), std::min(got, std::strlen(narrow_.data())));
    else wide = std::u16string_view(wide_.data(), std::min(got, kp::text::Length(wide_.data())));
    if (sender_ == Charset::Ansi) {
        auto* dst = reinterpret_cast<char*>(callerBuffer_);
        kp::text::CopyTruncated(dst, callerSize_, window_ == Charset::Ansi ? std::string(narrow) : kp::text::ToUtf8(wide));
        return LRESULT(std::strlen(dst));
    }
    auto* dst = reinterpret_cast<char16_t*>(callerBuffer_);
    if (window_ == Charset::Wide) return LRESULT(CopyWide(dst, callerSize_, wide));
    return LRESULT(CopyWide(dst, callerSize_, kp::text::ToUtf16(narrow)));
}

}  // namespace kp::user
