/*
 * Checks LoadString and FormatMessage against string and message tables that a module declares
 * with macros. The worker library supplies one set of tables and this program a string table of
 * its own, so the tests can tell which module a text came from. Format and FormatWithVaList wrap
 * FormatMessageA for the two ways of passing inserts and return its length, its error and its
 * buffer together. The tests then go through languages, fallback to the system's texts, escapes,
 * short buffers and requests that must be refused.
 */
#include <cstdarg>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/module/format_message.h"
#include "platform/module/library_loader.h"
#include "platform/module/resource_tables.h"

// Uses the worker's id 100 with another text, so a lookup in the wrong module shows at once.
KP_STRING_TABLE({100, "Program"});

namespace {

constexpr DWORD kFromModule = FORMAT_MESSAGE_FROM_HMODULE;
constexpr DWORD kFromSystem = FORMAT_MESSAGE_FROM_SYSTEM;
constexpr DWORD kMissingDevice = 0x80000006u;

HMODULE Worker()
{
    HMODULE worker = LoadLibraryA("kpmod_worker.dll");
    // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_NE(nullptr, worker);
    return worker;
}

struct Formatted {
    DWORD length;
    DWORD error;
    std::string text;
};

Formatted Format(DWORD flags, const void* source, DWORD id, DWORD language, const DWORD_PTR* inserts,
                 DWORD size = 256)
{
    // The preset text keeps the buffer readable when a call fails without writing to it; failure
    // cases therefore go by length and error, not by text.
    char buffer[256] = "unchanged";
    // Cleared first, so an error left by an earlier call cannot pass for one of this call.
    SetLastError(0);
    // With FORMAT_MESSAGE_ARGUMENT_ARRAY this argument is read as an array of DWORD_PTR values
    // instead of a va_list, hence the casts.
    DWORD n = FormatMessageA(flags, source, id, language, buffer, size, reinterpret_cast<va_list*>(
                                                                            const_cast<DWORD_PTR*>(inserts)));
    return {n, GetLastError(), buffer};
}

Formatted FormatWithVaList(DWORD flags, const void* source, DWORD id, ...)
{
    char buffer[256];
    va_list ap;
    va_start(ap, id);
    SetLastError(0);
    DWORD n = FormatMessageA(flags, source, id, 0, buffer, sizeof buffer, &ap);
    va_end(ap);
    return {n, GetLastError(), buffer};
}

TEST(LoadString, CopiesCutsAndReportsAbsentStringsPerModule)
{
    HMODULE worker = Worker();
    char buf[32];
    EXPECT_EQ(6, LoadStringA(worker, 100, buf, sizeof buf));
    EXPECT_STREQ("Worker", buf);
    EXPECT_EQ(7, LoadStringA(nullptr, 100, buf, sizeof buf));  // the program's own table
    EXPECT_STREQ("Program", buf);
    // A size of 4 holds three characters and the terminator, so "Worker" is cut to "Wor" and the
    // result is 3.
    EXPECT_EQ(3, LoadStringA(worker, 100, buf, 4));
    EXPECT_STREQ("Wor", buf);
    // After "Gr" one byte is left beside the terminator, but the next character needs two, so the
    // cut falls before it and the result is 2, not 3.
    EXPECT_EQ(2, LoadStringA(worker, 101, buf, 4));  // never half a character
    EXPECT_STREQ("Gr", buf);

    WCHAR wide[8];
    EXPECT_EQ(5, LoadStringW(worker, 101, wide, 8));
    EXPECT_EQ(std::u16string(u"Gr\u00fc\u00dfe"), wide);
    // The size counts WCHARs here, not bytes: 3 gives two characters and the terminator.
    EXPECT_EQ(2, LoadStringW(worker, 101, wide, 3));
    EXPECT_EQ(std::u16string(u"Gr"), wide);

    for (UINT id : {999u, 102u /* empty */}) {
        SetLastError(0);
        EXPECT_EQ(0, LoadStringA(worker, id, buf, sizeof buf)) << id;
        EXPECT_EQ(ERROR_RESOURCE_NAME_NOT_FOUND, GetLastError()) << id;
        EXPECT_STREQ("", buf);
    }
    SetLastError(0);
    // Id 101 is in the worker's table but not in the program's, and a null module must not search
    // the worker.
    EXPECT_EQ(0, LoadStringA(nullptr, 101, buf, sizeof buf));
    EXPECT_EQ(ERROR_RESOURCE_NAME_NOT_FOUND, GetLastError());
    EXPECT_EQ(0, LoadStringA(worker, 100, nullptr, 10));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(FormatMessage, ModuleTableLanguagesAndInserts)
{
    HMODULE worker = Worker();
    // Inserts are numbered by their place in this array, not by their order in the text: %3 comes
    // first in the message and yields "7", while %1 yields "Send" further on.
    const DWORD_PTR inserts[] = {DWORD_PTR("Send"), DWORD_PTR("80041101"), DWORD_PTR("7")};
    const DWORD array = kFromModule | FORMAT_MESSAGE_ARGUMENT_ARRAY;
    const std::string english = "Device 7 is missing.\r\nmethod[Send]:code[80041101]\r\n";
    const std::string japanese =
        "\xE3\x83\x87\xE3\x83\x90\xE3\x82\xA4\xE3\x82\xB9" "7"
        "\xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82\r\n";
    struct Case {
        DWORD language;
        std::string expected;
    } cases[] = {{0, english}, {1033, english}, {MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), english},
                 {1041, japanese}};
    for (const auto& c : cases) {
        Formatted f = Format(array, worker, kMissingDevice, c.language, inserts);
        EXPECT_EQ(c.expected, f.text) << c.language;
        // The length counts bytes without the terminator, so a text with multi-byte characters
        // reports more than its number of characters.
        EXPECT_EQ(c.expected.size(), f.length) << c.language;
    }
    EXPECT_EQ(english, FormatWithVaList(kFromModule, worker, kMissingDevice, "Send", "80041101", "7").text);
    EXPECT_EQ("Device %3 is missing.\r\nmethod[%1]:code[%2]\r\n",
              Format(kFromModule | FORMAT_MESSAGE_IGNORE_INSERTS, worker, kMissingDevice, 0, nullptr).text);
    // No Japanese column: that language has no text.
    Formatted absent = Format(kFromModule, worker, 0xE0020001u, 1041, nullptr);
    EXPECT_EQ(0u, absent.length);
    EXPECT_EQ(ERROR_MR_MID_NOT_FOUND, absent.error);
}

TEST(FormatMessage, SystemTextsAndFallbackFromTheModule)
{
    HMODULE worker = Worker();
    // With both source flags a text may come from either place: the system knows
    // ERROR_FILE_NOT_FOUND, the worker knows 0xE0020001, and 0xE0020002 is in neither and fails.
    // With one flag the other source must stay out of it.
    struct Case {
        DWORD flags;
        DWORD id;
        DWORD language;
        std::string expected;  // "" = ERROR_MR_MID_NOT_FOUND
    } cases[] = {
        {kFromSystem, ERROR_ACCESS_DENIED, 1033, "Access is denied.\r\n"},
        {kFromSystem, DWORD(E_ACCESSDENIED), 0, "Access is denied.\r\n"},
        {kFromSystem, DWORD(E_FAIL), 0, "Unspecified error\r\n"},
        {kFromModule | kFromSystem, ERROR_FILE_NOT_FOUND, 0, "The system cannot find the file specified.\r\n"},
        {kFromModule | kFromSystem, 0xE0020001u, 0, "The parameter is read-only.\r\n"},
        {kFromModule | kFromSystem, 0xE0020002u, 0, ""},
        {kFromModule, ERROR_FILE_NOT_FOUND, 0, ""},
        {kFromSystem, 0xE0020001u, 0, ""},
        {kFromSystem, ERROR_ACCESS_DENIED, 1041, ""},
    };
    for (const auto& c : cases) {
        Formatted f = Format(c.flags | FORMAT_MESSAGE_IGNORE_INSERTS, worker, c.id, c.language, nullptr);
        // Where no text is expected the buffer is left out of the comparison, since it may still
        // hold Format's preset.
        EXPECT_EQ(c.expected, c.expected.empty() ? std::string() : f.text) << std::hex << c.id;
        if (c.expected.empty()) {
            EXPECT_EQ(0u, f.length) << std::hex << c.id;
            EXPECT_EQ(ERROR_MR_MID_NOT_FOUND, f.error) << std::hex << c.id;
        }
    }
}

TEST(FormatMessage, SystemTextsCoverActivationAutomationAndCallFailures)
{
    // The failures a late-bound client meets most; an empty text leaves only the number.
    const struct {
        HRESULT hr;
        const char* expected;
    } cases[] = {
        {CO_E_CLASSSTRING, "Invalid class string\r\n"},
        {REGDB_E_CLASSNOTREG, "Class not registered\r\n"},
        {DISP_E_TYPEMISMATCH, "Type mismatch.\r\n"},
        {DISP_E_BADPARAMCOUNT, "Invalid number of parameters.\r\n"},
        {DISP_E_BADVARTYPE, "Bad variable type.\r\n"},
        {DISP_E_BADINDEX, "Invalid index.\r\n"},
        {DISP_E_EXCEPTION, "Exception occurred.\r\n"},
        {HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE), "The RPC server is unavailable.\r\n"},
        {RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients.\r\n"},
        {RPC_E_TIMEOUT, "This operation returned because the timeout period expired.\r\n"},
        {CO_E_SERVER_EXEC_FAILURE, "Server execution failed\r\n"},
    };
    // HRESULT is signed, so it is converted to DWORD both for the message id and to print it as
    // plain hex digits.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Format(kFromSystem | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(c.hr), 0, nullptr).text)
            << std::hex << DWORD(c.hr);
}

TEST(FormatMessage, EscapesInsertsAndBadRequests)
{
    const DWORD array = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY;
    const char* ten[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    const auto* inserts = reinterpret_cast<const DWORD_PTR*>(ten);
    // Traced: %2 gives b, %1 gives a, %% gives a percent sign and the n after it stays a letter,
    // while the next %n is a line break. %t is a tab, %. and %! give the bare marks, and %0 ends
    // the text, dropping " cut".
    EXPECT_EQ("b and a%n\r\n100%\t.!", Format(array, "%2 and %1%%n%n100%%%t%.%!%0 cut", 0, 0, inserts).text);
    // %10 is the tenth insert, "j", and not the first one followed by a zero.
    EXPECT_EQ("j/a", Format(array, "%10/%1%0", 0, 0, inserts).text);

    // "abc" needs four bytes with its terminator. Unlike LoadString, which cuts, the call fails as
    // a whole.
    Formatted shortBuffer = Format(array, "%1%2%3", 0, 0, inserts, 3);
    EXPECT_EQ(0u, shortBuffer.length);
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, shortBuffer.error);

    // Options and combinations that are not supported must be refused with ERROR_INVALID_PARAMETER
    // and length 0, never quietly ignored.
    struct Bad {
        DWORD flags;
        const char* format;
        const DWORD_PTR* inserts;
    } bad[] = {
        {array, "%1!d!", inserts},                                      // insert formats
        {FORMAT_MESSAGE_FROM_STRING, "%1", nullptr},                    // inserts without arguments
        {array | 0x100u /* allocate buffer */, "x", inserts},
        {array | 0xFFu /* line width */, "x", inserts},
        {array | kFromSystem, "x", inserts},
        {FORMAT_MESSAGE_ARGUMENT_ARRAY, "x", inserts},                 // no source
        {array, nullptr, inserts},
    };
    for (const auto& b : bad) {
        Formatted f = Format(b.flags, b.format, 0, 0, b.inserts);
        EXPECT_EQ(0u, f.length) << std::hex << b.flags;
        EXPECT_EQ(ERROR_INVALID_PARAMETER, f.error) << std::hex << b.flags;
    }
}

}  // namespace
