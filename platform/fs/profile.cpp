/*
 * The exported calls check their arguments and leave the file work to the store, which reports
 * through the thread's last error. Both reads use the same store lookup and differ in what they
 * make of its text. Batch ties the store's batch depth to a scope: the constructor opens a level
 * and the destructor closes it. That depth belongs to the thread, so a Batch must end on the
 * thread that began it.
 */
#include "platform/fs/profile.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/fs/ini_document.h"
#include "platform/fs/profile_store.h"

namespace {

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names and values that would not read back as written are refused instead of corrupting the file.
bool Writable(const char* section, const char* key, const char* value)
{
    std::string_view s(section), k(key), v(value);
    if (HasLineBreak(s) || HasLineBreak(k) || HasLineBreak(v)) return false;
    if (s.find(']') != std::string_view::npos || k.find('=') != std::string_view::npos) return false;
    // Trimmed because Classify skips leading blanks before it looks at the first character: " ;a"
    // would read back as a comment.
    std::string_view trimmed = kp::profile::TrimBlanks(k);
    return trimmed.empty() || (trimmed.front() != ';' && trimmed.front() != '[');
}

}  // namespace

extern "C" {

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* file)
{
    if (!buffer || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Emptied before the other checks, so a refused call still leaves a terminated text.
    buffer[0] = '\0';
    if (!section || !key || !file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto value = kp::profile::store::Read(file, section, key);
    // Saved at once, as later calls may change the last error; it is set again below unless the
    // text was cut.
    DWORD found = GetLastError();
    std::string_view text;
    if (value) {
        text = *value;
    } else {
        text = defaultValue ? defaultValue : "";
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    }
    kp::text::CopyTruncated(buffer, size, text);
    size_t copied = std::strlen(buffer);
    // A shorter copy means the text was cut: "abcdef" with size 4 leaves "abc" and
    // ERROR_MORE_DATA.
    SetLastError(copied < text.size() ? ERROR_MORE_DATA : found);
    return (DWORD)copied;
}

UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* file)
{
    if (!section || !key || !file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return (UINT)defaultValue;
    }
    auto value = kp::profile::store::Read(file, section, key);
    if (!value || value->empty()) return (UINT)defaultValue;
    const char* p = value->c_str();
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint32_t n = 0;  // wraps like the 32-bit original
    // Only a small 'x' counts: "0x1F" gives 1 * 16 + 15 = 31, while "0X1F" takes the decimal path
    // and stops at 'X' with 0.
    if (p[0] == '0' && p[1] == 'x') {
        for (p += 2;; ++p) {
            int d = (*p >= '0' && *p <= '9') ? *p - '0'
                    : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
                    : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10 : -1;
            if (d < 0) break;
            n = n * 16u + (uint32_t)d;
        }
    } else {
        for (; *p >= '0' && *p <= '9'; ++p) n = n * 10u + (uint32_t)(*p - '0');
    }
    // Unsigned negation wraps, so "-1" returns 4294967295, which is -1 again when converted to
    // INT.
    return negative ? 0u - n : n;
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file)
{
    if (!section || !key || !value || !file || !*file || !Writable(section, key, value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return kp::profile::store::Write(file, section, key, value) == 0 ? TRUE : FALSE;
}

}  // extern "C"

namespace kp::profile {

Batch::Batch() : outermost_(store::BeginBatch()) {}

// After a Commit the pending list is empty, so the outermost scope's end writes only what was
// added since.
Batch::~Batch() { store::EndBatch(outermost_); }

BOOL Batch::Commit()
{
    if (!outermost_) return TRUE;  // the outermost scope writes
    return store::CommitBatch() == 0 ? TRUE : FALSE;
}

}  // namespace kp::profile
