/*
 * Keeps controller replies in slots that run parallel to kCodes: one index selects the code, its
 * reply text and its mark. An empty text stands for "no entry", so dropping a reply means clearing
 * its string. Store fills the slots, Find reads them, and Invalidate matches a passing command
 * against each row's droppedBy list. StatusPageDropTexts turns page bits into texts which the
 * device then passes to Invalidate one by one, so page changes and commands drop entries by the
 * same route.
 */
#include "server/device/setting_memory_cache.h"

#include <cctype>

namespace qxs {

namespace {

// One command may stand in several rows: "12A3" drops both the "19A3" and the "19A4" reply.
struct CachedCode {
    const char* code;
    const char* droppedBy[4];  // ends at the first null
};

// In lookup order. Only settings are kept: a value that changes without the server's command
// stays here only while the status page marks its changes. Positions and moving flags ("29A3",
// "29A4", "29AA") are left out, as is "0BF6", whose read is also the controller's acknowledgement
// of the ergonomic controller's switch request.
constexpr CachedCode kCodes[SettingMemoryCache::kEntries] = {
    {"1BA0", {"1BA0", "13A0"}},         {"19A0", {"19A0", "11A0"}},         {"19A2", {"19A2", "11A2"}},
    {"19A3", {"19A3", "11A3", "12A3"}}, {"19A4", {"19A4", "11A4", "12A3"}}, {"19A5", {"19A5", "11A5"}},
    {"19A6", {"19A6", "11A6"}},         {"19B1", {"19B1", "11B1"}},         {"19B2", {"19B2", "11B2"}},
    {"19B3", {"19B3", "11B3"}},         {"19B4", {"19B4", "11B4"}},         {"19B5", {"19B5", "11B5"}},
    {"1AA0", {"1AA0", "12A0"}},         {"1AAB", {"1AAB", "12AB"}},         {"0811", {"0811"}},
    {"0821", {"0821"}},                 {"0831", {"0831"}},                 {"0841", {"0841"}},
    {"0851", {"0851"}},                 {"0861", {"0861"}},                 {"0871", {"0871"}},
    {"0881", {"0881"}},                 {"0BF2", {"0BF2", "03F2"}},
};

// The texts are handed on as commands, so they are matched against droppedBy and not against the
// code. Texts without a row, such as "0BE0", clear nothing here but still reach the device's
// answered reads.
struct PageBit {
    int byte;
    int bit;
    const char* texts[2];
};

constexpr PageBit kPageBits[] = {
    {58, 0, {"19A0", "1BA0"}}, {58, 1, {"19A2"}},         {58, 2, {"19A3"}}, {58, 3, {"19A4"}}, {58, 4, {"19A5"}},
    {58, 5, {"19A6"}},         {58, 6, {"1AAB"}},         {58, 7, {"12A3"}}, {59, 0, {"19B1", "19B2"}},
    {59, 1, {"19B3", "19B4"}}, {59, 2, {"19B5"}},         {59, 3, {"1AAB"}}, {59, 4, {"1AA0"}},
    {59, 5, {"0BF2", "0BF6"}}, {60, 0, {"0BE0"}},         {60, 1, {"0BE2"}}, {60, 2, {"0BE4"}}, {60, 3, {"0BE6"}},
    {60, 4, {"0BE8"}},
};

}  // namespace

bool IsCachedCommand(std::string_view command, std::string_view code)
{
    while (!code.empty() && std::isspace(static_cast<unsigned char>(code.front()))) code.remove_prefix(1);
    // Four characters decide, so "19A3,1" matches "19A3". Case counts, and white space before the
    // command is not skipped.
    return command.size() > 3 && code.size() > 3 && command.substr(0, 4) == code.substr(0, 4);
}

const std::string* SettingMemoryCache::Find(std::string_view command, const char** code, bool answering) const
{
    for (size_t i = 0; i < kEntries; ++i) {
        if (!IsCachedCommand(command, kCodes[i].code) || m_texts[i].empty()) continue;
        if (answering && !m_marked[i]) continue;
        if (code) *code = kCodes[i].code;
        // The pointer leads into the cache itself: a later Store, Invalidate or Clear of this
        // entry changes the text behind it.
        return &m_texts[i];
    }
    return nullptr;
}

void SettingMemoryCache::Store(std::string_view command, const std::string& reply, bool marked)
{
    for (size_t i = 0; i < kEntries; ++i)
        if (IsCachedCommand(command, kCodes[i].code)) {
            // Text and mark are replaced together, so a new reply does not inherit the mark of the
            // old one.
            m_texts[i] = reply;
            m_marked[i] = marked;
        }
}

void SettingMemoryCache::Invalidate(std::string_view command)
{
    for (size_t i = 0; i < kEntries; ++i)
        for (const char* by : kCodes[i].droppedBy)
            if (by && IsCachedCommand(command, by)) m_texts[i].clear();
}

void SettingMemoryCache::Unmark() { m_marked.fill(false); }

void SettingMemoryCache::Clear()
{
    for (auto& text : m_texts) text.clear();
    m_marked.fill(false);
}

bool SettingMemoryCache::Holds(std::string_view code) const
{
    // This compares the whole code, unlike Find: "19A3,1" is not held even when "19A3" is.
    for (size_t i = 0; i < kEntries; ++i)
        if (code == kCodes[i].code) return !m_texts[i].empty();
    return false;
}

std::vector<const char*> StatusPageDropTexts(const BYTE* page)
{
    std::vector<const char*> texts;
    if (!page || !(page[2] & 0x02)) return texts;
    for (const PageBit& b : kPageBits) {
        // With byte 2 bit 1 set and byte 58 = 0x05, bits 0 and 2 give "19A0", "1BA0" and "19A3".
        if (!(page[b.byte] & (1u << b.bit))) continue;
        for (const char* t : b.texts)
            if (t) texts.push_back(t);
    }
    return texts;
}

}  // namespace qxs
