// Private-profile (ini) files in the Windows dialect: sections and keys compared without regard
// to case, blanks around names and values ignored, one pair of enclosing quotes removed from a
// value, ';' starts a comment line, CR LF files read fine. A write changes only the line of its
// key (or adds the key or section) and replaces the file in one step under a file lock.
#pragma once

#include "platform/base/types.h"

extern "C" {
// Copies the value (or, only when the key is missing, the default without trailing blanks) cut
// to size-1 bytes on a character boundary; returns the bytes copied. An empty value is a value.
// Null section or key names are refused (empty result, ERROR_INVALID_PARAMETER).
KP_API DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                      char* buffer, DWORD size, const char* file);
// The value as an integer: optional sign, "0x" for hexadecimal, digits up to the first other
// character (none: 0). The default when the key is missing or its value is empty.
KP_API UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* file);
// Creates the file, section and key as needed. FALSE with ERROR_INVALID_PARAMETER for null
// arguments or names and values that would not read back (line breaks, ']' in a section, '=' in a
// key, a key starting with ';' or '['); ERROR_ACCESS_DENIED for a read-only file;
// ERROR_INVALID_DATA for a file that is not text; ERROR_PATH_NOT_FOUND when its folder is missing.
KP_API BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                       const char* file);
}

namespace kp::profile {

// Defers this thread's profile writes to the end of the scope: each file changed in it is then
// replaced once. Reads on this thread see the deferred values. Writes are checked when they are
// made (arguments, file writable, folder present); what can only fail at the end (a full disk)
// is reported by Commit, or, when the scope ends without it, to the debug output. Nested scopes
// join the outermost one.
class KP_API Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Writes the deferred changes now; FALSE (last error set) when a file could not be written.
    BOOL Commit();

private:
    bool outermost_;
};

}  // namespace kp::profile
