/*
 * Keeps string and message texts per loaded module, keyed by the module's base address, and serves
 * them to LoadStringA, LoadStringW and FindMessage. Registration runs from the static initialisers
 * that the table macros place in a module, and copies the texts into one process-wide State.
 * Lookups take the same mutex and copy the text out before releasing it, so callers hold no
 * pointer into the maps.
 */
#include "platform/module/resource_tables.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/module/loaded_modules.h"
#include "platform/module/resource_lookup.h"

namespace kp::module {

namespace {

// Copies: a module loaded behind the layer's back could be unmapped again.
struct Message {
    std::string english, japanese;
};

struct Tables {
    std::map<UINT, std::string> strings;
    std::map<DWORD, Message> messages;
};

struct State {
    std::mutex lock;
    std::map<void*, Tables> modules;
};

// Created on first use, because static initialisers of other sources may register first, and never
// deleted, so lookups during process exit still find it.
State& S()
{
    static State* s = new State;
    return *s;
}

// The text of string `id`; false when absent or empty.
bool FindString(HINSTANCE instance, UINT id, std::string& text)
{
    void* base = instance ? instance : detail::ProgramBase();
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto m = s.modules.find(base);
    if (m == s.modules.end()) return false;
    auto it = m->second.strings.find(id);
    if (it == m->second.strings.end() || it->second.empty()) return false;
    text = it->second;
    return true;
}

// Callers return 0 at once on true; past this check buffer[0] is writable and bufferMax - 1 cannot
// wrap as a size_t.
bool BadBuffer(const void* buffer, int bufferMax)
{
    if (buffer && bufferMax > 0) return false;
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
}

}  // namespace

// The constant 0 only gives the macro's static int an initialiser; it is no success flag, as a
// null base also returns 0 and stores nothing. A repeated id keeps the last text.
int RegisterStringTable(const void* addressInModule, const StringEntry* entries, size_t count)
{
    void* base = detail::BaseOf(addressInModule);
    if (!base) return 0;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto& table = s.modules[base].strings;
    for (size_t i = 0; i < count; ++i) table[entries[i].id] = entries[i].text ? entries[i].text : "";
    return 0;
}

int RegisterMessageTable(const void* addressInModule, const MessageEntry* entries, size_t count)
{
    void* base = detail::BaseOf(addressInModule);
    if (!base) return 0;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto& table = s.modules[base].messages;
    for (size_t i = 0; i < count; ++i)
        table[entries[i].id] = {entries[i].english ? entries[i].english : "",
                                entries[i].japanese ? entries[i].japanese : ""};
    return 0;
}

namespace detail {

bool FindMessage(void* base, DWORD id, DWORD language, std::string& text)
{
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto m = s.modules.find(base);
    if (m == s.modules.end()) return false;
    auto it = m->second.messages.find(id);
    if (it == m->second.messages.end()) return false;
    const Message& e = it->second;
    // With English "Busy" and a null Japanese text, 1033 and 0 give "Busy", while 1041 gives an
    // empty text and so false. MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) is 1 << 10, the 0x400
    // below.
    switch (language) {
    case 1033: text = e.english; break;
    case 1041: text = e.japanese; break;
    case 0:
    case 0x400:  // user default
    case 0x800:  // system default
        text = e.english.empty() ? e.japanese : e.english;
        break;
    default: text.clear(); break;
    }
    return !text.empty();
}

}  // namespace detail

}  // namespace kp::module

extern "C" {

int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int bufferMax)
{
    using namespace kp::module;
    if (BadBuffer(buffer, bufferMax)) return 0;
    std::string text;
    if (!FindString(instance, id, text)) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    kp::text::CopyTruncated(buffer, size_t(bufferMax), text);
    return int(std::char_traits<char>::length(buffer));
}

int LoadStringW(HINSTANCE instance, UINT id, WCHAR* buffer, int bufferMax)
{
    using namespace kp::module;
    if (BadBuffer(buffer, bufferMax)) return 0;
    std::string text;
    if (!FindString(instance, id, text)) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::u16string wide = kp::text::ToUtf16(text);
    // One unit stays free for the terminator: "KavroQxS" has 8 units, so a bufferMax of 5 copies
    // 4, "Kavr".
    size_t n = std::min(wide.size(), size_t(bufferMax) - 1);
    // Never leave half of a surrogate pair at the cut.
    if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
    wide.copy(buffer, n);
    buffer[n] = 0;
    return int(n);
}

}
