// Event records through a capture sink, with and without the source's message table.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/module/resource_tables.h"
#include "platform/registry/registry.h"
#include "platform/service/event_log.h"

// Registers one message in this program's own table, then checks how reported events turn into
// records and text. The fixture installs a sink that copies each record into a locked vector, and
// the tests report through the Win32 event calls and read that vector back. A source whose
// registry key names a loaded module with the id gets the formatted message; otherwise the text is
// built from the id and the strings. The last test runs without the fixture, so its report meets
// no sink.
KP_MESSAGE_TABLE({0x80000006u, "The specified device %3 does not exist.\r\nmethod[%1]:code[%2]\r\n", nullptr});

namespace {

class EventLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda holds a pointer to this fixture, so it must not outlive the test; TearDown
        // replaces it with an empty sink before the fixture is destroyed.
        kp::eventlog::SetSink([this](const kp::eventlog::Record& r) {
            std::lock_guard<std::mutex> guard(lock_);
            records_.push_back(r);
        });
    }
    void TearDown() override { kp::eventlog::SetSink({}); }

    // Returns a copy taken under the lock, so callers can index and compare it without holding the
    // mutex. The mutex is not recursive, so this must not be called from inside the sink.
    std::vector<kp::eventlog::Record> Records()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return records_;
    }

    // The source's key as a registration writes it.
    static void RegisterSource(const char* source, const std::string& messageFile)
    {
        std::string name = std::string("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + source;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  LONG(ERROR_SUCCESS));
        // The size counts the terminating null, as registry string values require, hence the + 1.
        ASSERT_EQ(RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ,
                                 reinterpret_cast<const BYTE*>(messageFile.c_str()), DWORD(messageFile.size() + 1)),
                  LONG(ERROR_SUCCESS));
        RegCloseKey(key);
    }

    // Reports one error event and returns its text ("" when none was recorded).
    std::string Report(const char* source, DWORD id, std::vector<const char*> strings)
    {
        HANDLE log = RegisterEventSourceA(nullptr, source);
        EXPECT_NE(log, nullptr);
        // Records pile up over a test, so the count before the call tells a new record from an old
        // one. Without it, a report that recorded nothing would return the previous event's text.
        size_t before = Records().size();
        EXPECT_TRUE(ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, id, nullptr, WORD(strings.size()), 0, strings.data(),
                                 nullptr));
        EXPECT_TRUE(DeregisterEventSource(log));
        auto records = Records();
        return records.size() > before ? records.back().text : "";
    }

    std::mutex lock_;
    std::vector<kp::eventlog::Record> records_;
};

TEST_F(EventLog, RecordsCarryTheirFieldsAndAFallbackText)
{
    HANDLE log = RegisterEventSourceA(nullptr, "KpTestSvc");
    ASSERT_NE(log, nullptr);
    const char* strings[] = {"Service started"};
    EXPECT_TRUE(ReportEventA(log, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr));
    EXPECT_TRUE(ReportEventA(log, EVENTLOG_WARNING_TYPE, 3, 0x12, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_TRUE(DeregisterEventSource(log));

    auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].source, "KpTestSvc");
    EXPECT_EQ(records[0].type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(records[0].category, 0);
    EXPECT_EQ(records[0].id, 0u);
    EXPECT_EQ(records[0].strings, std::vector<std::string>{"Service started"});
    EXPECT_EQ(records[0].text, "event 0x0: Service started");
    EXPECT_EQ(records[1].type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(records[1].category, 3);
    EXPECT_TRUE(records[1].strings.empty());
    // With no strings the text ends at the colon, with no trailing space.
    EXPECT_EQ(records[1].text, "event 0x12:");
    // This id is in the program's table, but the source has no message file registered here, so
    // the strings are joined with " | " instead.
    EXPECT_EQ(Report("Fotelyn", 0x80000006u, {"put_FrameSync", "80041101", "5"}),
              "event 0x80000006: put_FrameSync | 80041101 | 5");
}

TEST_F(EventLog, TextFromTheMessageTableOfALoadedModule)
{
    // The test program is itself the message file, since the table at the top is linked into it.
    // Inserts go by number, not by position: %3 comes first in the message and takes "5". The
    // inner line break becomes a space and the final one is dropped.
    RegisterSource("Fotelyn", kp::ProgramPath());
    EXPECT_EQ(Report("Fotelyn", 0x80000006u, {"put_FrameSync", "80041101", "5"}),
              "The specified device 5 does not exist. method[put_FrameSync]:code[80041101]");
    // Fewer strings than inserts: the missing ones show as such, nothing past the array is read.
    EXPECT_EQ(Report("Fotelyn", 0x80000006u, {"put_FrameSync", "80041101"}),
              "The specified device %3 does not exist. method[put_FrameSync]:code[80041101]");
    // An id the table lacks, and a message file that is not loaded, fall back.
    EXPECT_EQ(Report("Fotelyn", 0x80000007u, {"a"}), "event 0x80000007: a");
    RegisterSource("Elsewhere", "/nonexistent/libElsewhere.so");
    // The id exists in this program's table, yet the text falls back: the lookup follows the
    // source's own registered file.
    EXPECT_EQ(Report("Elsewhere", 0x80000006u, {"a", "b", "c"}), "event 0x80000006: a | b | c");
}

TEST_F(EventLog, BadInputIsRefusedAndRecordsNothing)
{
    EXPECT_EQ(RegisterEventSourceA(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegisterEventSourceA(nullptr, ""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegisterEventSourceA("othermachine", "KpTestSvc"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HANDLE log = RegisterEventSourceA(nullptr, "KpTestSvc");
    const char* withNull[] = {"a", nullptr};
    // Each row breaks one thing: an unknown type, a count of 1 with no array, a null among the
    // strings, and a handle that was never issued. The first three use the open handle, so their
    // error comes from the arguments.
    struct Case {
        HANDLE handle;
        WORD type;
        WORD count;
        LPCSTR* strings;
        DWORD error;
    } cases[] = {
        {log, 0x99, 0, nullptr, ERROR_INVALID_PARAMETER},
        {log, EVENTLOG_ERROR_TYPE, 1, nullptr, ERROR_INVALID_PARAMETER},
        {log, EVENTLOG_ERROR_TYPE, 2, withNull, ERROR_INVALID_PARAMETER},
        {reinterpret_cast<HANDLE>(0x7777), EVENTLOG_ERROR_TYPE, 0, nullptr, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ReportEventA(c.handle, c.type, 0, 1, nullptr, c.count, 0, c.strings, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(DeregisterEventSource(log));
    // The closed handle is refused for reporting and for a second close. No source is registered
    // in between, so its value cannot have been handed out again.
    EXPECT_FALSE(ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DeregisterEventSource(log));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(Records().empty());
}

TEST(EventLogSyslog, WithoutASinkTheReportGoesToSyslog)
{
    HANDLE log = RegisterEventSourceA(nullptr, "KpTestSvc");
    const char* strings[] = {"to syslog"};
    // Only the return values are checked; the syslog output itself is not read back.
    EXPECT_TRUE(ReportEventA(log, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr));
    EXPECT_TRUE(DeregisterEventSource(log));
}

}  // namespace
