// Win32 integer and handle types with their Windows widths (LONG is 32-bit here too).
#pragma once

#include <cstddef>
#include <cstdint>

// Keeps a symbol exported from a shared library even when the build hides symbols by default.
#define KP_API __attribute__((visibility("default")))

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using UINT = uint32_t;
using INT = int32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using SIZE_T = size_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using VARIANT_BOOL = int16_t;
using DISPID = LONG;
using LCID = DWORD;
using CHAR = char;
using OLECHAR = char16_t;
using WCHAR = char16_t;
using BSTR = OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using FARPROC = void (*)();

#define TRUE 1
#define FALSE 0
// All sixteen bits are set, so ~VARIANT_TRUE is VARIANT_FALSE. It does not equal TRUE, so compare
// against VARIANT_FALSE.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
// Widened to pointer size first, which sets every bit. It differs from null, so a null test does
// not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
// Takes bits 16 to 31 and drops anything above: 0x12345678 gives 0x1234.
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xffff))
// The low word comes first: MAKELONG(0x5678, 0x1234) is 0x12345678. The high half is shifted as a
// DWORD, because a word of 0x8000 or more would reach the sign bit of an int.
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
