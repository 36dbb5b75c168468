/*
 * Turns a reported event into one line of text and delivers it to an installed sink, or to syslog
 * when there is none. A source handle carries just the source name; ReportEventA copies the
 * caller's data into a Record, renders the text from the source's message table or a plain
 * fallback, and then picks the destination. The sink is process-wide state behind a mutex, and
 * syslog output has a mutex of its own.
 */
#include "platform/service/event_log.h"

#include <syslog.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "platform/base/errors.h"
#include "platform/kernel/handle_table.h"
#include "platform/module/format_message.h"
#include "platform/module/library_loader.h"
#include "platform/registry/registry.h"

namespace kp::eventlog {

namespace {

// The private destructor keeps others from deleting a source directly; its lifetime is left to the
// base class's reference counting.
class EventSource final : public kern::Object {
public:
    explicit EventSource(std::string name) : name(std::move(name)) {}
    const std::string name;

private:
    ~EventSource() override = default;
};

struct SinkState {
    std::mutex lock;
    Sink sink;
};

// Created at first use and not destroyed, so events reported while static objects are torn down
// still find the lock and the sink.
SinkState& Sinks()
{
    static auto* state = new SinkState;  // immortal
    return *state;
}

// The module holding the source's message table, when it is loaded here.
HMODULE MessageModule(const std::string& source)
{
    std::string keyName = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return nullptr;
    char path[4096];
    DWORD type = 0;
    // One byte is held back for the terminator written at path[size] below, as registry data may
    // come without one; the largest size, 4095, is then still a valid index.
    DWORD size = sizeof path - 1;
    LONG rc = RegQueryValueExA(key, "EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return nullptr;
    path[size] = 0;
    if (path[0] != '/') return nullptr;  // a plain name would be searched for, not matched
    return GetModuleHandleA(path);
}

// Inserts beyond the strings given read as "%N", the way an event viewer shows them, so a
// message never reads past the caller's array.
std::vector<const char*> InsertArray(const std::vector<std::string>& strings)
{
    // Kept for the life of the process, because the returned array holds pointers into these
    // texts. Index 0 holds "%1", index 98 holds "%99".
    static auto* placeholders = [] {
        auto* texts = new std::vector<std::string>;
        for (int i = 1; i <= 99; ++i) texts->push_back("%" + std::to_string(i));
        return texts;
    }();
    // The pointers also lead into `strings`, which must outlive the result and stay unchanged.
    // With two strings, entries 0 and 1 are the caller's and entries 2 to 98 read "%3" to "%99".
    std::vector<const char*> inserts;
    for (size_t i = 0; i < 99; ++i)
        inserts.push_back(i < strings.size() ? strings[i].c_str() : (*placeholders)[i].c_str());
    for (size_t i = 99; i < strings.size(); ++i) inserts.push_back(strings[i].c_str());
    return inserts;
}

// One line for syslog: line breaks become blanks, trailing ones go.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Dropped and not blanked, so a CR LF pair gives one blank: "a\r\nb\r\n" becomes "a b".
        if (c == '\r') continue;
        out += c == '\n' ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Falls back to the id and the raw strings when the module is not loaded, has no usable message
// for the id, or the message outgrows the largest buffer.
std::string Render(const Record& record)
{
    if (HMODULE module = MessageModule(record.source)) {
        auto inserts = InsertArray(record.strings);
        std::vector<char> buffer(1024);
        // Tries 1024, 4096, 16384 and 65536 bytes; the next size ends the loop and leaves the
        // plain text below.
        while (buffer.size() <= 65536) {
            DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, record.id, 0,
                                     buffer.data(), DWORD(buffer.size()), reinterpret_cast<va_list*>(inserts.data()));
            if (n > 0) return OneLine(std::string(buffer.data(), n));
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
            buffer.resize(buffer.size() * 4);
        }
    }
    char head[32];
    std::snprintf(head, sizeof head, "event 0x%" PRIx32 ":", record.id);
    std::string text = head;
    // Id 0x1F with the strings "a" and "b" gives "event 0x1f: a | b".
    for (size_t i = 0; i < record.strings.size(); ++i) text += (i ? " | " : " ") + record.strings[i];
    return OneLine(text);
}

// Success and information events share LOG_INFO.
int Priority(WORD type)
{
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return LOG_ERR;
    case EVENTLOG_WARNING_TYPE: return LOG_WARNING;
    default: return LOG_INFO;
    }
}

void WriteToSyslog(const Record& record)
{
    // The ident belongs to the whole process: one record at a time.
    static auto* lock = new std::mutex;
    std::lock_guard<std::mutex> guard(*lock);
    openlog(record.source.c_str(), LOG_PID, LOG_USER);
    // The text goes through "%s" because it may itself contain percent signs, such as unfilled
    // inserts. openlog may keep the ident pointer instead of a copy, so the log is closed while
    // the record still exists.
    syslog(LOG_USER | Priority(record.type), "%s", record.text.c_str());
    closelog();
}

bool Fail(DWORD code)
{
    SetLastError(code);
    return false;
}

}  // namespace

Sink SetSink(Sink sink)
{
    auto& state = Sinks();
    std::lock_guard<std::mutex> guard(state.lock);
    // After the swap the parameter holds the previous sink, which is what the caller gets back.
    std::swap(state.sink, sink);
    return sink;
}

}  // namespace kp::eventlog

using kp::eventlog::EventSource;

extern "C" {

HANDLE RegisterEventSourceA(LPCSTR serverName, LPCSTR sourceName)
{
    if ((serverName && *serverName) || !sourceName || !*sourceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return kp::kern::InsertHandle(new EventSource(sourceName));
}

BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID, WORD numStrings, DWORD,
                  LPCSTR* strings, LPVOID)
{
    auto source = kp::kern::ReferenceHandleAs<EventSource>(eventLog);
    if (!source) return FALSE;
    if (type != EVENTLOG_SUCCESS && type != EVENTLOG_ERROR_TYPE && type != EVENTLOG_WARNING_TYPE &&
        type != EVENTLOG_INFORMATION_TYPE)
        return kp::eventlog::Fail(ERROR_INVALID_PARAMETER);
    if (numStrings > 0 && !strings) return kp::eventlog::Fail(ERROR_INVALID_PARAMETER);
    kp::eventlog::Record record;
    record.source = source->name;
    record.type = type;
    record.category = category;
    record.id = eventId;
    for (WORD i = 0; i < numStrings; ++i) {
        // The check runs while copying, so a null string fails the call before anything is
        // delivered.
        if (!strings[i]) return kp::eventlog::Fail(ERROR_INVALID_PARAMETER);
        record.strings.emplace_back(strings[i]);
    }
    record.text = kp::eventlog::Render(record);

    // The sink is copied under the lock and called outside it, so a sink may itself call SetSink
    // or ReportEventA without deadlock. A sink that was just replaced can therefore still receive
    // a record.
    kp::eventlog::Sink sink;
    {
        auto& state = kp::eventlog::Sinks();
        std::lock_guard<std::mutex> guard(state.lock);
        sink = state.sink;
    }
    if (sink)
        sink(record);
    else
        kp::eventlog::WriteToSyslog(record);
    // Rendering may have left an error behind, for instance from a buffer that was too small,
    // though the report succeeded.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeregisterEventSource(HANDLE eventLog)
{
    // The type is checked first, so a handle of another kind is not closed here.
    if (!kp::kern::ReferenceHandleAs<EventSource>(eventLog)) return FALSE;
    return CloseHandle(eventLog);
}

}
