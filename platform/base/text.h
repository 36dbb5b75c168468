// UTF-8 / UTF-16 conversion and the small char16_t toolkit.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

#define CP_ACP 0u
#define CP_UTF8 65001u

extern "C" {
// CP_ACP is UTF-8. With cchWide == 0 (or cbMulti == 0) only the needed size is returned.
KP_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* multi, int cbMulti, WCHAR* wide,
                               int cchWide);
KP_API int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int cchWide, char* multi,
                               int cbMulti, const char* defaultChar, BOOL* usedDefault);
}

namespace kp::text {
// Invalid sequences become U+FFFD; embedded zeros are kept.
KP_API std::u16string ToUtf16(std::string_view utf8);
KP_API std::string ToUtf8(std::u16string_view utf16);
inline std::string ToUtf8(const char16_t* s) { return s ? ToUtf8(std::u16string_view(s)) : std::string(); }

KP_API size_t Length(const char16_t* s);
KP_API int Compare(const char16_t* a, const char16_t* b);
// ASCII letters compare without regard to case.
KP_API int CompareNoCase(std::u16string_view a, std::u16string_view b);
KP_API int CompareNoCase(std::string_view a, std::string_view b);
KP_API bool EqualNoCase(std::string_view a, std::string_view b);
// printf into a char16_t string: the format is narrow UTF-8, %s takes UTF-8 arguments.
KP_API std::u16string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies into a fixed narrow buffer, cut on a code-point boundary, always terminated.
KP_API void CopyTruncated(char* dst, size_t dstSize, std::string_view src);
}  // namespace kp::text
