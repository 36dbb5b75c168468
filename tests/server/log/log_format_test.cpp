// The exact text of the lines both logs write, read back from the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "platform/base/clock.h"
#include "platform/fs/known_folders.h"
#include "platform/module/version_marker.h"
#include "server/log/debug_log.h"
#include "server/log/laser_log.h"
#include "server/log/log_line_format.h"
#include "server/log/log_settings.h"
#include "tests/server/log/log_test_support.h"

namespace {

// Writes through the public log calls, closes the logs so that the queued lines are in the files,
// then compares the text read back with literal expectations. Timestamps vary from run to run, so
// the file tests match them by pattern and compare the rest exactly; fixed times go straight to
// the line formatter instead. The remaining tests cover escaping and the version line that heads
// the microscope log.
const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )";
const BYTE kBytes[] = {0x0A, 0xFF, 0x00};

struct LineCase {
    std::function<void()> write;
    std::string expected;  // the line after its timestamp
};

// Each case's line must follow the one before, exactly once, after a local timestamp.
void ExpectLinesInOrder(const std::vector<std::string>& lines, const std::vector<LineCase>& cases)
{
    // The position carries over from case to case, so a line that comes earlier than its
    // predecessor is not found. Other lines in between, such as a version or memory line, are
    // skipped.
    size_t at = 0;
    for (const LineCase& c : cases) {
        bool found = false;
        // The stamp with its trailing space is 24 characters. The length test comes first because
        // substr(24) throws on a shorter line, and the version line can be empty.
        for (; at < lines.size() && !found; ++at)
            found = lines[at].size() > 24 && lines[at].substr(24) == c.expected;
        // This must stop the helper, since with no lines at all the index at - 1 below would wrap
        // around. It leaves just this function; the calling test runs on.
        ASSERT_TRUE(found) << c.expected;
        // The loop steps once more after a match, so the matching line is at - 1.
        EXPECT_TRUE(std::regex_match(lines[at - 1], std::regex(kStamp + ".*"))) << lines[at - 1];
    }
}

TEST(LogFormat, MicroscopeEventHexAndPacketLines)
{
    logtest::Folder();
    qxs::SetLogLevel(1);
    // The packet arguments after the bytes are level, byte count, status, code and slot. Status 0
    // and 1 print <OK>, 3 prints <NG> and 10 prints <-->, while 5 drops the tag, code and mark
    // altogether. A byte count of zero or below gives an empty text, not an error.
    std::vector<LineCase> cases = {
        {[] { qxs::WriteDebugLog("Open", "21A0,3,0,0", 2, 7); }, "Qx[7] Open:: 21A0,3,0,0 :<2>"},
        {[] { qxs::WriteDebugLog(nullptr, nullptr, 0, -1); }, "Qx[-1] ::  :<0>"},
        {[] { qxs::WriteDebugLogHex("Hex", kBytes, 1, 3, 1); }, "Qx[1] Hex:: 0AFF00 :<1>"},
        {[] { qxs::WriteDebugLogHex("None", kBytes, 1, 0, 1); }, "Qx[1] None::  :<1>"},
        {[] { qxs::WriteDebugLogHex("Neg", kBytes, 1, -4, 1); }, "Qx[1] Neg::  :<1>"},
        {[] { qxs::WriteDebugLogPacket("Send", kBytes, 1, 3, 0, 0x21A0, 2); }, "Qx[2] Send:[21A0] <OK>:: 0AFF00 :<1>"},
        {[] { qxs::WriteDebugLogPacket("Recv", kBytes, 1, 2, 1, 0x0B, 2); }, "Qx[2] Recv:[000B] <OK>:: 0AFF :<1>"},
        {[] { qxs::WriteDebugLogPacket("Recv", kBytes, 1, 1, 3, 0xFFFF, 2); }, "Qx[2] Recv:[FFFF] <NG>:: 0A :<1>"},
        {[] { qxs::WriteDebugLogPacket("Recv", kBytes, 1, 1, 10, 0x1234, 2); }, "Qx[2] Recv:[1234] <-->:: 0A :<1>"},
        {[] { qxs::WriteDebugLogPacket("Recv", kBytes, 1, 1, 5, 0x1234, 2); }, "Qx[2] :: 0A :<1>"},
    };
    for (const LineCase& c : cases)
        c.write();
    logtest::CloseLogs();

    std::vector<std::string> lines = logtest::MicroscopeLines();
    ExpectLinesInOrder(lines, cases);
    // The closing writes two lines of its own at the very end, which are checked by their distance
    // from the end; fewer than three lines would mean that the log's own content is missing.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(kStamp + R"(Qx\[C\] \[g_bClose\]:: Terminate Event :<0>)")))
        << lines[lines.size() - 2];
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(kStamp + R"(Qx\[A\] DoDED Terminate:<0>)"))) << lines.back();
}

TEST(LogFormat, LaserLinesLoseTheDeviceClassPrefix)
{
    logtest::Folder();
    qxs::SetLogLevel(0);
    // The class prefix goes only from the start of the tag: in the second case it follows "Poll::"
    // and stays.
    std::vector<LineCase> cases = {
        {[] { qxs::WriteLaserDebugLog("KavroLaserDevice::Open", "port 3", 0, 3); }, "Q5[3] Open:: port 3 :<0>"},
        {[] { qxs::WriteLaserDebugLog("Poll::KavroLaserDevice::Open", "x", 2, 1); }, "Q5[1] Poll::KavroLaserDevice::Open:: x :<2>"},
        {[] { qxs::WriteLaserDebugLogHex("KavroLaserDevice::Read", kBytes, 1, 2, 4); }, "Q5[4] Read:: 0AFF :<1>"},
        {[] { qxs::WriteLaserDebugLogPacket("KavroLaserDevice::Send", kBytes, 0, 3, 3, 0x0102, 1); }, "Q5[1] Send:[0102] <NG>:: 0AFF00 :<0>"},
    };
    for (const LineCase& c : cases)
        c.write();
    logtest::CloseLogs();
    ExpectLinesInOrder(logtest::ReadLines(logtest::PathIn("debugLaser.txt")), cases);
}

// A client text must not be able to start a log line of its own.
TEST(LogFormat, StampAndNumbersArePaddedAndSigned)
{
    struct Case {
        SYSTEMTIME time;
        int slot, level;
        std::string expected;
    };
    // SYSTEMTIME holds the day of the week between month and day, so {2026, 12, 2, 15, ...} is the
    // 15th. The year 987 shows the padding to four digits. The level -12 can be printed here
    // because the formatter is called directly, without the level filter.
    const Case cases[] = {
        {{2026, 12, 2, 15, 23, 59, 58, 999}, 10, 3, "2026-12-15 23:59:58.999 Qx[10] T:: x :<3>"},
        {{2024, 1, 1, 1, 0, 0, 0, 0}, 0, 0, "2024-01-01 00:00:00.000 Qx[0] T:: x :<0>"},
        {{987, 2, 0, 3, 4, 5, 6, 7}, -1, -12, "0987-02-03 04:05:06.007 Qx[-1] T:: x :<-12>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qxs::FormatEventLine("Qx", c.time, c.slot, "T", "x", c.level), c.expected);
}

TEST(LogFormat, ControlCharactersAreEscaped)
{
    logtest::Folder();
    qxs::SetLogLevel(1);
    const std::string forged = "2024-01-01 00:00:00.000 Qx[0] Forged:: x :<0>";
    // The literal is split after \x7f and \x85 because a hex escape takes in each hex digit that
    // follows, and "c" and "d" are such digits. C2 85 is the UTF-8 form of the control character
    // U+0085 and must be escaped, while C3 A9 is a printable letter and must pass unchanged.
    const std::string text = "DEBUG:a\r\n" + forged + "\tb\x01\x1f\x7f" + "c\xC2\x85" + "d\xC3\xA9";
    const std::string escaped = "DEBUG:a\\r\\n" + forged + "\\tb\\x01\\x1F\\x7Fc\\u0085d\xC3\xA9";
    qxs::WriteDebugLog("Cmd\nTag", text.c_str(), 1, 0);
    qxs::WriteLaserDebugLog("Cmd\nTag", text.c_str(), 1, 0);
    logtest::CloseLogs();

    for (const auto& [lines, log] : {std::pair{logtest::MicroscopeLines(), std::string("Qx[0]")},
                                     std::pair{logtest::ReadLines(logtest::PathIn("debugLaser.txt")), std::string("Q5[0]")}}) {
        auto hits = logtest::Containing(lines, "Forged");
        // One hit shows that the line breaks in the text did not split it into several log lines.
        ASSERT_EQ(hits.size(), 1u) << log;
        EXPECT_EQ(hits[0].substr(24), log + " Cmd\\nTag:: " + escaped + " :<1>");
        // rfind with position 0 matches only at the start of the line, so the forged text may
        // appear inside a line but not begin one.
        for (const std::string& line : lines)
            EXPECT_NE(line.rfind(forged, 0), 0u) << line;
    }
}

TEST(LogFormat, VersionLineFromTheInstalledServer)
{
    const char* binDir = std::getenv("KAVRO_TEST_BIN_DIR");
    ASSERT_NE(binDir, nullptr);
    std::string runtime = std::string(binDir) + "/libkplat.so";
    std::string version;
    ASSERT_TRUE(kp::ver::Read(runtime, version));
    // The library stands in for the server program, as it carries a version that can be read. The
    // copy must be in place before the first write, and copy_file throws if the target already
    // exists.
    std::filesystem::create_directories(kp::fs::InstallBinDir());
    std::filesystem::copy_file(runtime, kp::fs::InstallBinDir() + "/KavroQxS");

    logtest::Folder();
    qxs::WriteDebugLog("T", "x", 0, 0);
    logtest::CloseLogs();
    std::vector<std::string> lines = logtest::MicroscopeLines();
    ASSERT_FALSE(lines.empty());
    // A bare dot in a pattern matches any character, so 1.2 becomes 1\.2 to be compared literally.
    std::string dots;
    for (char c : version)
        dots += c == '.' ? std::string("\\.") : std::string(1, c);
    // After the dot come three places, the first two of which may be blanks: "1700000000.  5" fits
    // as well as "1700000000.125".
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(9-0,\d{10,}\.[ \d]{2}\d,             Version,)" + dots)))
        << lines[0];
}

TEST(LogFormat, VersionLineIsEmptyWithoutAVersion)
{
    logtest::Folder();
    qxs::WriteDebugLog("T", "x", 0, 0);
    logtest::CloseLogs();
    std::vector<std::string> lines = logtest::MicroscopeLines();
    ASSERT_FALSE(lines.empty());
    // The heading line is still written, just without text, so the log's entries start at the
    // second line.
    EXPECT_EQ(lines[0], "");
}

}  // namespace
