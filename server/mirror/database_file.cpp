// The tables' basic operations: emptying, storing a line, writing the user copy, the snapshots of
// the custom filter slots and the Lyra rule.
#include <cstdio>

#include "server/mirror/database_mirror.h"
#include "server/mirror/element_text.h"

namespace qxs::mirror {

DatabaseMirror::DatabaseMirror(ControllerLink& link, MirrorPaths paths) : m_link(link), m_paths(std::move(paths)) {}

DatabaseMirror::Range DatabaseMirror::Additional(int table) const
{
    switch (table) {
    case kObjectives: return {166, m_nAdditionalObjectives};
    case kFilterBlocks: return {27, m_nAdditionalFilterBlocks};
    case kExcitationFilters: return {22, m_nAdditionalExcitationFilters};
    case kBarrierFilters: return {21, m_nAdditionalBarrierFilters};
    default: return {0, 0};
    }
}

int* DatabaseMirror::SlotMap(int table, int code)
{
    const Range r = Additional(table);
    const int i = code - r.first;
    if (i < 0) return nullptr;
    switch (table) {
    case kObjectives: return size_t(i) < m_nAdditionalObjectiveSlot.size() ? &m_nAdditionalObjectiveSlot[size_t(i)] : nullptr;
    case kFilterBlocks: return size_t(i) < m_nAdditionalFilterBlockSlot.size() ? &m_nAdditionalFilterBlockSlot[size_t(i)] : nullptr;
    case kExcitationFilters: return size_t(i) < m_nAdditionalExcitationSlot.size() ? &m_nAdditionalExcitationSlot[size_t(i)] : nullptr;
    case kBarrierFilters: return size_t(i) < m_nAdditionalBarrierSlot.size() ? &m_nAdditionalBarrierSlot[size_t(i)] : nullptr;
    default: return nullptr;
    }
}

void DatabaseMirror::StoreSlot(int table, int slot, const std::string& text)
{
    if (m_tables.Valid(table, slot)) m_tables.At(table, slot) = SlotText(text);
}

void DatabaseMirror::ClearDatabaseTable(int table, int n)
{
    if (table < 0 || table >= kTableCount) return;
    m_tables.Clear(table, n);
    if (table <= kBarrierFilters)
        for (std::string& line : m_CustomFileLine[size_t(table)]) line.clear();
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
    if (table == kObjectives) m_nAdditionalObjectives = slot;
    else if (table == kFilterBlocks) m_nAdditionalFilterBlocks = slot;
    else if (table == kExcitationFilters) m_nAdditionalExcitationFilters = slot;
    else if (table == kBarrierFilters) m_nAdditionalBarrierFilters = slot;
}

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
            if (s >= kFirstCustomSlot && text.empty()) m_tables.At(table, s) = std::to_string(s) + ":0,0,0";
            if (!m_tables.At(table, s).empty()) line(m_tables.At(table, s));
            continue;
        }
        if (s < kFirstCustomSlot) {
            if (text.empty()) continue;
            if (table == kObjectives && s == m_nCatalogueObjectiveSlot[0]) line(m_szCatalogueObjectiveLine[0]);
            else if (table == kObjectives && s == m_nCatalogueObjectiveSlot[1]) line(m_szCatalogueObjectiveLine[1]);
            else line(text);
            continue;
        }
        if (text.empty()) line(EmptyName(table));
        else if (table <= kBarrierFilters && s < kFirstComponentSlot && LastField(text) == "v1.01")
            line(m_CustomFileLine[size_t(table)][size_t(s - kFirstCustomSlot)]);
        else line(text);
    }
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

namespace {

void CopyCustomSlots(DatabaseTables& tables, int table, std::array<std::string, 10>& to)
{
    for (int i = 0; i < 10; ++i) to[size_t(i)] = tables.At(table, kFirstCustomSlot + i);
}

}  // namespace

void DatabaseMirror::BackupCustomFilterBlocks()
{
    if (m_bFilterBlockSnapshot) return;
    m_bFilterBlockSnapshot = 1;
    CopyCustomSlots(m_tables, kFilterBlocks, m_FilterBlockSnapshot);
}

void DatabaseMirror::RefreshCustomFilterBlockBackup()
{
    if (!m_bFilterBlockSnapshot) return;
    m_bFilterBlockSnapshot = 0;
    CopyCustomSlots(m_tables, kFilterBlocks, m_FilterBlockSnapshot);
}

void DatabaseMirror::BackupCustomWheelFilters(const std::string& name)
{
    const bool excitation = name == "11A5";
    int& flag = excitation ? m_bExcitationFilterSnapshot : m_bBarrierFilterSnapshot;
    if (flag) return;
    flag = 1;
    CopyCustomSlots(m_tables, excitation ? kExcitationFilters : kBarrierFilters,
                    excitation ? m_ExcitationFilterSnapshot : m_BarrierFilterSnapshot);
}

void DatabaseMirror::RefreshCustomWheelFilterBackup(const std::string& query)
{
    const std::string name = FirstField(query);
    const bool excitation = name.size() >= 2 && name.compare(name.size() - 2, 2, "E6") == 0;
    int& flag = excitation ? m_bExcitationFilterSnapshot : m_bBarrierFilterSnapshot;
    if (!flag) return;
    flag = 0;
    CopyCustomSlots(m_tables, excitation ? kExcitationFilters : kBarrierFilters,
                    excitation ? m_ExcitationFilterSnapshot : m_BarrierFilterSnapshot);
}

char DatabaseMirror::FocusHoldDigit(const std::string& field) const
{
    const int g = Hex(field);
    const int t = m_link.FocusHoldUnitType();
    const bool two = t == 0 ? (g & 3) == 2 : t + 1 < 31 && ((g >> (t + 1)) & 1) != 0;
    return two ? '2' : '1';
}

std::string DatabaseMirror::FocusHoldAdjusted(const std::string& text) const
{
    size_t pos = text.size();
    for (int i = 0; i < 3; ++i) {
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
