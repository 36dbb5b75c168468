/*
 * Converts text between UTF-8 and UTF-16 and offers comparison, formatting and bounded copying on
 * top. ToUtf16 reads code points through DecodeUtf8, and ToUtf8 joins surrogate pairs and writes
 * through AppendUtf8. The two Win32 entry points measure their input, call these converters and
 * then copy the result only if it fits. Malformed input is replaced with U+FFFD and does not fail
 * a conversion.
 */
#include "platform/base/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/errors.h"

namespace kp::text {

namespace {

// Writes the shortest form, six payload bits per trailing byte: U+20AC becomes E2 82 AC. ToUtf8
// replaces lone surrogates before calling, so none is encoded here.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point at s[i]; returns its length (1 for an invalid byte, read as U+FFFD).
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp)
{
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned c = b(i);
    size_t n;
    // Smallest code point that needs n bytes. It exposes overlong forms: C0 80 decodes to 0, which
    // is below 0x80.
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    if (i + n > s.size()) {
        cp = 0xFFFD;
        return 1;
    }
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            cp = 0xFFFD;
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded
            // afresh: E2 41 42 gives U+FFFD, 'A', 'B'.
            return 1;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // A well-formed sequence with a forbidden value is consumed whole: ED A0 80 decodes to 0xD800
    // and gives a single U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    return n;
}

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
char LowerA(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

}  // namespace

std::u16string ToUtf16(std::string_view s)
{
    std::u16string out;
    // Enough for any input, since a code point never takes more UTF-16 units than UTF-8 bytes.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        i += DecodeUtf8(s, i, cp);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the top ten bits (0x3D) give D83D, the low ten (0x200) give
            // DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 | (cp >> 10));
            out += char16_t(0xDC00 | (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // The bound is tested before s[i + 1] is read, so a high surrogate at the very end falls
        // through to the U+FFFD branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

size_t Length(const char16_t* s)
{
    if (!s) return 0;
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

int Compare(const char16_t* a, const char16_t* b)
{
    // Null compares as empty text. The order is by UTF-16 code unit, not by language.
    std::u16string_view va(a ? a : u""), vb(b ? b : u"");
    int r = va.compare(vb);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = Lower(a[i]), y = Lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With equal common parts the shorter text sorts first, so "ab" comes before "ABC".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so bytes of 0x80 and above sort after ASCII even where char is signed.
        unsigned char x = LowerA(a[i]), y = LowerA(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

std::u16string Format(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    // The measuring call uses up ap, so the printing call needs its own copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string buf(n > 0 ? size_t(n) : 0, '\0');
    // The extra one lets vsnprintf put its terminator where the string keeps its own. With a plain
    // size() the last character would be lost.
    if (n > 0) std::vsnprintf(buf.data(), buf.size() + 1, format, ap2);
    va_end(ap2);
    return ToUtf16(buf);
}

void CopyTruncated(char* dst, size_t dstSize, std::string_view src)
{
    if (!dst || dstSize == 0) return;
    // One byte is kept for the terminator. With dstSize 4 and the bytes 61 62 C3 A9, n starts at
    // 3, sees A9 there and steps back to 2, leaving "ab".
    size_t n = src.size() < dstSize - 1 ? src.size() : dstSize - 1;
    if (n < src.size()) {
        // Step back over continuation bytes so no code point is split.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

}  // namespace kp::text

extern "C" {

// The code page and flags are ignored: the input is read as UTF-8 whatever the caller passes.
int MultiByteToWideChar(UINT, DWORD, const char* multi, int cbMulti, WCHAR* wide, int cchWide)
{
    if (!multi || cchWide < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1: the terminator is converted too and counted.
    size_t len = cbMulti < 0 ? std::strlen(multi) + 1 : size_t(cbMulti);
    std::u16string w = kp::text::ToUtf16(std::string_view(multi, len));
    if (cchWide == 0) return int(w.size());
    // Nothing is written when the result does not fit; there is no partial output. With an
    // explicit cbMulti no terminator is added.
    if (w.size() > size_t(cchWide)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(wide, w.data(), w.size() * sizeof(WCHAR));
    return int(w.size());
}

int WideCharToMultiByte(UINT, DWORD, const WCHAR* wide, int cchWide, char* multi, int cbMulti, const char*,
                        BOOL* usedDefault)
{
    // Set before the arguments are checked and not changed later, so it stays FALSE even when
    // U+FFFD was substituted.
    if (usedDefault) *usedDefault = FALSE;
    if (!wide || cbMulti < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Any negative length means terminated text, and the terminator is then converted and counted.
    size_t len = cchWide < 0 ? kp::text::Length(wide) + 1 : size_t(cchWide);
    std::string m = kp::text::ToUtf8(std::u16string_view(wide, len));
    if (cbMulti == 0) return int(m.size());
    if (m.size() > size_t(cbMulti)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(multi, m.data(), m.size());
    return int(m.size());
}

}
