/*
 * Checks how message texts are found by id in KolDeviceMsg.msg: which lines count, when the file
 * is read again and which folder wins. The tests write the file with WriteMessages, then ask
 * kp::msgtext::Load, either directly or through LoaderMessage in a copied library, which makes
 * that library's folder the caller's. The missing-file test needs a sandbox whose install bin
 * folder does not hold the file yet.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "module_test_support.h"
#include "platform/module/library_loader.h"
#include "platform/module/message_text_file.h"
#include "platform/testing/capture.h"
#include "platform/testing/sandbox.h"

namespace {

using kp::testing::Sandbox;
using namespace kp::moduletest;

std::string InstallBinFile() { return Sandbox::InstallBinDir() + "/KolDeviceMsg.msg"; }

// Rewrites the file with a modification time of its own, so a changed file is always seen.
void WriteMessages(const std::string& path, const std::string& text, time_t mtime)
{
    WriteText(path, text);
    // utimensat takes the access time first and the modification time second; both get the given
    // second.
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    // A failed ASSERT_EQ leaves this helper but not the calling test, which goes on with the
    // failure recorded.
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

TEST(MessageTextFile, ReadsTextsWithEscapesAndSkipsBadLines)
{
    kp::testing::DebugCapture debug;
    WriteMessages(InstallBinFile(),
                  "\xEF\xBB\xBF# device texts\n"
                  "\n"
                  "1200\tBase\n"
                  "1215\tCannot send.\\r\\nTab\\there \\\\ done\r\n"
                  "   # indented comment\n"
                  "1216\t\xE6\x97\xA5\xE6\x9C\xAC\n"
                  "1217\t\n"
                  "no tab here\n"
                  "12x8\tbad id\n"
                  "70000\tid too large\n"
                  "1219\tbad escape \\q\n"
                  "1200\trepeated\n"
                  "1220\tlast line without newline",
                  1000);
    struct Case {
        DWORD id;
        const char* expected;  // null: not found
    } cases[] = {
        {1200, "Base"},
        {1215, "Cannot send.\r\nTab\there \\ done"},
        {1216, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {1220, "last line without newline"},
        {1217, nullptr},  // empty text
        {1218, nullptr},
        {1219, nullptr},
        {70000, nullptr},
    };
    for (const auto& c : cases) {
        std::string text = "unchanged";
        EXPECT_EQ(c.expected != nullptr, kp::msgtext::Load(c.id, text)) << c.id;
        if (c.expected) {
            EXPECT_EQ(c.expected, text) << c.id;
        }
    }
    std::u16string wide;
    ASSERT_TRUE(kp::msgtext::Load(1216, wide));
    EXPECT_EQ(u"\u65e5\u672c", wide);
    for (int line : {8, 9, 10, 11}) EXPECT_TRUE(debug.Contains(":" + std::to_string(line) + ": bad line")) << line;
    EXPECT_TRUE(debug.Contains(":12: id 1200 repeated"));
}

TEST(MessageTextFile, MissingFileIsNoErrorAndAChangedFileIsReadAgain)
{
    std::string text;
    EXPECT_FALSE(kp::msgtext::Load(1215, text));
    WriteMessages(InstallBinFile(), "1215\tfirst\n", 1000);
    ASSERT_TRUE(kp::msgtext::Load(1215, text));
    EXPECT_EQ("first", text);
    WriteMessages(InstallBinFile(), "1215\tsecond\n", 2000);
    ASSERT_TRUE(kp::msgtext::Load(1215, text));
    EXPECT_EQ("second", text);
    unlink(InstallBinFile().c_str());
    // Texts read earlier must not outlive the file they came from.
    EXPECT_FALSE(kp::msgtext::Load(1215, text));
}

TEST(MessageTextFile, InstallBinFirstThenTheCallersFolderNeverTheCurrentDirectory)
{
    std::string dir = Sandbox::Root() + "/modules";
    std::string loaderPath = CopyLibrary("libkpmod_loader.so", dir, "libkpmod_loader.so");
    HMODULE loader = LoadLibraryA(loaderPath.c_str());
    ASSERT_NE(nullptr, loader);
    // Calls through this pointer run in the copied library, so the fallback folder is the copy's
    // and not the test program's.
    auto message = reinterpret_cast<BOOL (*)(DWORD, char*, int)>(GetProcAddress(loader, "LoaderMessage"));
    ASSERT_NE(nullptr, message);
    char buf[64];

    WriteMessages(dir + "/KolDeviceMsg.msg", "1215\tmodule folder\n", 1000);
    WriteMessages(InstallBinFile(), "1215\tinstall bin\n", 1000);
    ASSERT_TRUE(message(1215, buf, sizeof buf));
    EXPECT_STREQ("install bin", buf);
    unlink(InstallBinFile().c_str());
    ASSERT_TRUE(message(1215, buf, sizeof buf));
    EXPECT_STREQ("module folder", buf);

    std::string cwd = Sandbox::Root() + "/cwd";
    WriteMessages(cwd + "/KolDeviceMsg.msg", "1215\tcurrent directory\n", 1000);
    WorkingDirectory inside(cwd);
    std::string text;
    // This call comes from the test program, so the file still lying in the loader's folder does
    // not count either.
    EXPECT_FALSE(kp::msgtext::Load(1215, text));
}

}  // namespace
