/*
 * Builds a message in three steps: FindText picks the raw text, Expand replaces its escapes and
 * inserts, and FormatMessageA copies the result to the caller's buffer if it fits whole. Expand
 * makes two passes because the arguments carry no count: LargestInsert first finds how many
 * pointers to fetch, then the text is written out. The failing step sets the last error itself,
 * and FormatMessageA returns 0. SystemMessageText wraps this for the system texts alone.
 */
#include "platform/module/format_message.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/module/loaded_modules.h"
#include "platform/module/resource_lookup.h"
#include "platform/module/system_messages.h"

namespace {

constexpr DWORD kKnownFlags = FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_STRING |
                              FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                              FORMAT_MESSAGE_ARGUMENT_ARRAY;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads "%N" or "%NN" at text[i] (text[i] == '%', a digit 1-9 follows); advances i past it.
int InsertNumber(const std::string& text, size_t& i)
{
    // At most two digits count: "%12" gives 12, and "%123" gives insert 12 followed by a plain 3.
    int n = text[i + 1] - '0';
    i += 2;
    if (i < text.size() && IsDigit(text[i])) n = n * 10 + (text[i++] - '0');
    return n;
}

bool LargestInsert(const std::string& text, int& largest)
{
    largest = 0;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] != '%') {
            ++i;
        } else if (text[i + 1] >= '1' && text[i + 1] <= '9') {
            int n = InsertNumber(text, i);
            if (i < text.size() && text[i] == '!') return false;  // printf-style insert formats
            largest = std::max(largest, n);
        } else {
            // Skips the escape as a pair, so in "%%1" the second % does not start an insert.
            i += 2;
        }
    }
    return true;
}

// Expands the escapes and inserts of `text`; false (last error set) on bad inserts.
bool Expand(const std::string& text, bool ignoreInserts, bool argumentArray, va_list* arguments,
            std::string& out)
{
    std::vector<const char*> inserts;
    if (!ignoreInserts) {
        int largest = 0;
        if (!LargestInsert(text, largest) || (largest > 0 && !arguments)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (argumentArray) {
            auto* array = reinterpret_cast<const DWORD_PTR*>(arguments);
            for (int k = 0; k < largest; ++k) inserts.push_back(reinterpret_cast<const char*>(array[k]));
        } else if (largest > 0) {
            // The copy leaves the caller's list where it was. Pointers are read up to the largest
            // number even if the text skips some: a lone "%3" needs three arguments.
            va_list copy;
            va_copy(copy, *arguments);
            for (int k = 0; k < largest; ++k) inserts.push_back(va_arg(copy, const char*));
            va_end(copy);
        }
    }
    out.clear();
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        // A % as the last character has nothing to escape and is kept.
        if (c != '%' || i + 1 == text.size()) {
            out += c;
            ++i;
            continue;
        }
        char next = text[i + 1];
        if (next >= '1' && next <= '9') {
            size_t start = i;
            int n = InsertNumber(text, i);
            if (ignoreInserts) {
                // Ignored inserts go through as written, while escapes such as %n are still
                // expanded.
                out.append(text, start, i - start);
            } else {
                const char* s = inserts[size_t(n - 1)];
                // Inserted text is appended as it is; a % inside it is not expanded again.
                out += s ? s : "(null)";
            }
            continue;
        }
        i += 2;
        switch (next) {
        case '0': return true;
        case 'n': out += "\r\n"; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: out += next; break;
        }
    }
    return true;
}

bool FindText(DWORD flags, const void* source, DWORD id, DWORD language, std::string& text)
{
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        text = static_cast<const char*>(source);
        return true;
    }
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        void* base = source ? const_cast<void*>(source) : kp::module::detail::ProgramBase();
        if (kp::module::detail::FindMessage(base, id, language, text)) return true;
    }
    if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
        // The system texts answer to these four language ids alone; another id ends in
        // ERROR_MR_MID_NOT_FOUND.
        bool english = language == 0 || language == 1033 || language == 0x400 || language == 0x800;
        const char* found = english ? kp::module::detail::SystemMessage(id) : nullptr;
        if (found) {
            text = found;
            return true;
        }
    }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return false;
}

}  // namespace

extern "C" {

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer,
                     DWORD size, va_list* arguments)
{
    bool fromString = flags & FORMAT_MESSAGE_FROM_STRING;
    bool fromTable = flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM);
    // The two bools must differ: the text comes from a given string or from a table, not from both
    // or neither.
    if ((flags & ~kKnownFlags) || fromString == fromTable || (fromString && !source) || !buffer || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    std::string text, out;
    if (!FindText(flags, source, messageId, languageId, text)) return 0;
    if (!Expand(text, flags & FORMAT_MESSAGE_IGNORE_INSERTS, flags & FORMAT_MESSAGE_ARGUMENT_ARRAY, arguments,
                out))
        return 0;
    // The terminator needs room too: five characters fit a size of 6, not of 5. Nothing is cut;
    // the buffer stays the empty string set above.
    if (out.size() >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return DWORD(out.size());
}

}

namespace kp {

std::string SystemMessageText(DWORD code)
{
    char text[512];
    // Inserts are ignored because there are no arguments to fill them. A failure, which includes a
    // text of 512 characters or more, gives n = 0 and so an empty string.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace kp
