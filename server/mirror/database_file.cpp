// The tables' basic operations: emptying, storing a line, writing the user copy, the snapshots of
// the custom filter slots and the focus-hold (Lyra) rule.
#include <cstdio>

#include "server/mirror/database_mirror.h"
#include "server/mirror/element_text.h"

namespace qxs::mirror {

DatabaseMirror::DatabaseMirror(ControllerLink& link, MirrorPaths paths) : m_link(link), m_paths(std::move(paths)) {}

DatabaseMirror::Range DatabaseMirror::Additional(int table) const
{
    switch (table) {
    case kObjectives: return {kFirstAdditionalObjective, m_additionalObjectives.count};
    case kFilterBlocks: return {kFirstAdditionalFilterBlock, m_additionalFilterBlocks.count};
    case kExcitationFilters: return {kFirstAdditionalExcitationFilter, m_additionalExcitationFilters.count};
    case kBarrierFilters: return {kFirstAdditionalBarrierFilter, m_additionalBarrierFilters.count};
    default: return {0, 0};
    }
}

// Gives a pointer into the lent codes, so a caller can change the entry in place; objective code
// 170 is index 4. A code outside the array, or a table without additional entries, gives null.
int* DatabaseMirror::SlotMap(int table, int code)
{
    const Range r = Additional(table);
    const int i = code - r.first;
    if (i < 0) return nullptr;
    const auto entry = [i](auto& lent) { return size_t(i) < lent.size() ? &lent[size_t(i)] : nullptr; };
    switch (table) {
    case kObjectives: return entry(m_additionalObjectives.lent);
    case kFilterBlocks: return entry(m_additionalFilterBlocks.lent);
    case kExcitationFilters: return entry(m_additionalExcitationFilters.lent);
    case kBarrierFilters: return entry(m_additionalBarrierFilters.lent);
    default: return nullptr;
    }
}

void DatabaseMirror::StoreSlot(int table, int slot, const std::string& text)
{
    if (m_tables.Valid(table, slot)) m_tables.At(table, slot) = SlotText(text);
}

// The argument n limits the slots emptied, but the kept file lines of all ten custom slots go
// whatever n is. The additional counts and the lent codes stay.
void DatabaseMirror::ClearDatabaseTable(int table, int n)
{
    if (table < 0 || table >= kTableCount) return;
    m_tables.Clear(table, n);
    if (table <= kBarrierFilters)
        for (std::string& line : m_customFileLines[size_t(table)]) line.clear();
}

void DatabaseMirror::StoreDatabaseLine(int table, int slot, const std::string& line)
{
    if (!m_tables.Valid(table, slot)) return;
    if (table <= kBarrierFilters && slot >= kFirstCustomSlot && slot < kFirstComponentSlot) {
        LoadCustomDatabaseEntries(table, slot, line);
        return;
    }
    if (table <= kBarrierFilters && slot >= kFirstCustomSlot && table < kExcitationFilters) return;
    // An empty slot from 300 on is written as the empty name: it reads back empty.
    if (slot >= kFirstCustomSlot && HasSecondPart(table) && line == EmptyName(table)) {
        m_tables.At(table, slot).clear();
        return;
    }
    StoreSlot(table, slot, line);
    if (slot >= kFirstCustomSlot) return;
    // This is the slot number, not a count: the last line stored below 300 decides it.
    if (table == kObjectives) m_additionalObjectives.count = slot;
    else if (table == kFilterBlocks) m_additionalFilterBlocks.count = slot;
    else if (table == kExcitationFilters) m_additionalExcitationFilters.count = slot;
    else if (table == kBarrierFilters) m_additionalBarrierFilters.count = slot;
}

// Opening for writing empties the old copy at once, so a later failure can leave a partial file.
// Below 300 empty slots write no line; from 300 on each slot writes exactly one, so the order
// after the markers gives the slot.
bool DatabaseMirror::WriteDatabaseFile(int table)
{
    if (!HasCustomPart(table)) return false;
    std::FILE* f = std::fopen(UserFile(table).c_str(), "w");
    if (!f) return false;
    const int slots = Layout(table).slots;
    auto line = [f](const std::string& text) { std::fprintf(f, "%s\n", text.c_str()); };
    for (int s = 0; s < slots; ++s) {
        const std::string& text = m_tables.At(table, s);
        // Every custom part starts with its marker, so its lines never read back as entries.
        if (s == kFirstCustomSlot) line(kCustomMarker);
        if (s == kFirstComponentSlot && HasSecondPart(table)) line(kSecondMarker);
        if (table == kFilterCodes) {
            // Fills the table as well as the file: an empty slot 305 becomes "305:0,0,0" in memory
            // too.
            if (s >= kFirstCustomSlot && text.empty()) m_tables.At(table, s) = std::to_string(s) + ":0,0,0";
            if (!m_tables.At(table, s).empty()) line(m_tables.At(table, s));
            continue;
        }
        if (s < kFirstCustomSlot) {
            if (text.empty()) continue;
            // The table holds these two with the digit set for this device; writing the master's
            // line keeps that setting out of the file. A record without an objective has slot -1
            // and never matches.
            if (table == kObjectives && s == m_catalogueObjectives[0].slot) line(m_catalogueObjectives[0].line);
            else if (table == kObjectives && s == m_catalogueObjectives[1].slot) line(m_catalogueObjectives[1].line);
            else line(text);
            continue;
        }
        // A custom slot ending in "v1.01" holds the placeholder for an unreachable controller. Its
        // kept file line is written instead, so a failed read does not cost the user the entry.
        if (text.empty()) line(EmptyName(table));
        else if (table <= kBarrierFilters && s < kFirstComponentSlot && LastField(text) == "v1.01")
            line(m_customFileLines[size_t(table)][size_t(s - kFirstCustomSlot)]);
        else line(text);
    }
    const bool ok = std::ferror(f) == 0;
    // The close comes first in the condition so that it runs even after a write error, and it also
    // reports a failure of the final flush.
    return std::fclose(f) == 0 && ok;
}

namespace {

void CopyCustomSlots(DatabaseTables& tables, int table, std::array<std::string, 10>& to)
{
    for (int i = 0; i < 10; ++i) to[size_t(i)] = tables.At(table, kFirstCustomSlot + i);
}

}  // namespace

// The first call copies; later ones keep that copy until a refresh clears the flag.
void DatabaseMirror::BackupCustomFilterBlocks()
{
    if (m_filterBlockSnapshot.taken) return;
    m_filterBlockSnapshot.taken = 1;
    CopyCustomSlots(m_tables, kFilterBlocks, m_filterBlockSnapshot.slots);
}

// Copies from the table into the snapshot, not back, and clears the flag so that the next backup
// copies again. Without a standing copy it does nothing.
void DatabaseMirror::RefreshCustomFilterBlockBackup()
{
    if (!m_filterBlockSnapshot.taken) return;
    m_filterBlockSnapshot.taken = 0;
    CopyCustomSlots(m_tables, kFilterBlocks, m_filterBlockSnapshot.slots);
}

void DatabaseMirror::BackupCustomWheelFilters(const std::string& name)
{
    const bool excitation = name == "11A5";
    int& flag = excitation ? m_excitationFilterSnapshot.taken : m_barrierFilterSnapshot.taken;
    if (flag) return;
    flag = 1;
    CopyCustomSlots(m_tables, excitation ? kExcitationFilters : kBarrierFilters,
                    excitation ? m_excitationFilterSnapshot.slots : m_barrierFilterSnapshot.slots);
}

void DatabaseMirror::RefreshCustomWheelFilterBackup(const std::string& query)
{
    const std::string name = FirstField(query);
    // The wheel is told here by the ending "E6" of the query's first field, in the backup by the
    // full name "11A5"; any other name means the barrier filters.
    const bool excitation = name.size() >= 2 && name.compare(name.size() - 2, 2, "E6") == 0;
    int& flag = excitation ? m_excitationFilterSnapshot.taken : m_barrierFilterSnapshot.taken;
    if (!flag) return;
    flag = 0;
    CopyCustomSlots(m_tables, excitation ? kExcitationFilters : kBarrierFilters,
                    excitation ? m_excitationFilterSnapshot.slots : m_barrierFilterSnapshot.slots);
}

char DatabaseMirror::FocusHoldDigit(const std::string& field) const
{
    const int g = Hex(field);
    const int t = m_link.FocusHoldUnitType();
    // Type 0 needs the two low bits to be exactly 2, so value 2 gives '2' and 3 gives '1'. A type
    // t above 0 tests bit t + 1: type 1 with value 4 gives '2'. The limit of 31 keeps the shift
    // below the sign bit.
    const bool two = t == 0 ? (g & 3) == 2 : t + 1 < 31 && ((g >> (t + 1)) & 1) != 0;
    return two ? '2' : '1';
}

std::string DatabaseMirror::FocusHoldAdjusted(const std::string& text) const
{
    size_t pos = text.size();
    for (int i = 0; i < 3; ++i) {
        // A comma at position 0 ends the search, as pos - 1 would wrap round and search the whole
        // text again.
        if (pos == 0) return text;
        pos = text.rfind(',', pos - 1);
        if (pos == std::string::npos) return text;
    }
    const size_t first = pos + 1;
    if (first >= text.size() || text[first] == ',') return text;
    std::string adjusted = text;
    adjusted[first] = FocusHoldDigit(text.substr(first));
    return adjusted;
}

}  // namespace qxs::mirror
