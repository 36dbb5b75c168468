// libKavroQx.so as a module: it loads by its library name, carries the version marker and
// answers the parameter texts from its own message table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/module/format_message.h"
#include "platform/module/library_loader.h"
#include "platform/module/version_marker.h"

namespace {

// Loads the built client library from disk and checks two things it carries: the message texts,
// looked up by their full 32-bit id, and the version marker, read from the file by its path. Both
// checks use LibraryPath, so they look at the same binary.
std::string LibraryPath()
{
    // Without the variable the library is expected in the current directory.
    const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/libKavroQx.so";
}

std::string Message(HMODULE module, DWORD id)
{
    char buffer[256];
    // Looks only in the module's own table, with no fallback to system messages. Inserts are
    // ignored because no arguments are passed for them. A return of 0 means not found.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, id, 0, buffer,
                             sizeof buffer, nullptr);
    return n ? std::string(buffer, n) : std::string("(none)");
}

TEST(ClientLibrary, MessageTableAndVersion)
{
    HMODULE module = LoadLibraryA(LibraryPath().c_str());
    ASSERT_NE(nullptr, module);
    // The last row shares its low digits with the clipping message 0x60020002 but has other top
    // bits; it must find nothing, so the severity part of an id matters.
    struct Row {
        DWORD id;
        const char* text;
    } rows[] = {
        {0x60020002u, "The parameter value was clipped to the lower or higher bound.\r\n"},
        {0xE0020000u, "Undefined parameter error\r\n"},
        {0xE0020001u, "The parameter is read-only.\r\n"},
        {0xE0020003u, "The data type of the parameter is fixed.\r\n"},
        {0xE0020004u, "The limitation type of the parameter is illegal.\r\n"},
        {0xE0020005u, "The unit is not specified.\r\n"},
        {0xE0020006u, "This feature is not supported with non-numerical data types.\r\n"},
        {0xE0020007u, "There are too many steps in the range.\r\n"},
        {0xE0020008u, "The value could not be found in the enumeration set.\r\n"},
        {0xE0020009u, "The enumeration set is empty.\r\n"},
        {0xE002000Au, "The index of the value is not available due to a zero increment.\r\n"},
        {0xE0020002u, "(none)"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.text, Message(module, row.id)) << std::hex << row.id;

    std::string version;
    ASSERT_TRUE(kp::ver::Read(LibraryPath(), version));
    EXPECT_EQ(KP_TEST_PROJECT_VERSION, version);
}

}  // namespace
