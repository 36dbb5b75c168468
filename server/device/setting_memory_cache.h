// The setting memory cache of a microscope device: the last reply of each of 23 "get" commands
// that clients read again and again. An entry goes when a command that changes its setting
// passes, or when a status page marks the setting as changed.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace qxs {

// True when both texts are longer than three characters and their first four are equal;
// leading white space of the code does not count.
bool IsCachedCommand(std::string_view command, std::string_view code);

class SettingMemoryCache {
public:
    static constexpr size_t kEntries = 23;

    // The entry kept for `command`, or null; with `answering`, only an entry that may answer a
    // client.
    const std::string* Find(std::string_view command, const char** code, bool answering = false) const;
    // Keeps `reply` for every cached code `command` names (an empty reply keeps nothing). Only a
    // reply kept while the pages mark changes may answer later reads.
    void Store(std::string_view command, const std::string& reply, bool marked = false);
    // Drops the entries `command` affects.
    void Invalidate(std::string_view command);
    // No entry answers until it is read again: a page without change marks came.
    void Unmark();
    void Clear();
    bool Holds(std::string_view code) const;

private:
    std::array<std::string, kEntries> m_texts;
    std::array<bool, kEntries> m_marked{};
};

// The five table markers of the controller database mirror, in table order.
inline constexpr const char* kDatabaseTableCodes[5] = {"0BE0", "0BE2", "0BE4", "0BE6", "0BE8"};

// The texts whose entries a new status page drops: nothing unless byte 2 has bit 1 set, then
// one or two texts for each set bit of bytes 58 to 60.
std::vector<const char*> StatusPageDropTexts(const BYTE* page);

}  // namespace qxs
