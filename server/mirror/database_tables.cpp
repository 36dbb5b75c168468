/*
 * Holds the fixed shape of the thirteen tables, the texts that stand for an empty or unreachable
 * slot, and the slot storage. The table number indexes the layout list, whose slot counts size the
 * storage once at construction. Valid and Clear check against the same counts, so a table's size
 * is changed in one place.
 */
#include "server/mirror/database_tables.h"

namespace qxs::mirror {

namespace {

constexpr TableLayout kLayouts[kTableCount] = {
    {"ObjectiveNames.txt", 310},      {"Condensers.txt", 310},          {"FilterBlockNames.txt", 310},
    {"ExcitationFilterNames.txt", 320}, {"BarrierFilterNames.txt", 320}, {"ObjectiveTypes.txt", 5},
    {"ObjectiveModels.txt", 13},      {"ObjectiveWDTypes.txt", 3},      {"ObjectiveUsages.txt", 10},
    {"ObjectiveMagnifications.txt", 16}, {"ObjectiveLyras.txt", 3},     {"DichroicMirrorNames.txt", 320},
    {"FilterCodes.txt", 310},
};

}  // namespace

// There is no range check here: the table number must be 0 to 12.
const TableLayout& Layout(int table) { return kLayouts[table]; }

bool HasCustomPart(int table) { return (table >= 0 && table <= 4) || table == 11 || table == 12; }
// These are the tables with 320 slots, ten more after the custom slots 300 to 309.
bool HasSecondPart(int table) { return table == 3 || table == 4 || table == 11; }

const char* EmptyName(int table)
{
    if (table == kObjectives) return "--------";
    if (table == kCondensers || table == kFilterBlocks) return "-----";
    return "---------";
}

std::string EmptyRecord(int table)
{
    return table == kObjectives ? kEmptyObjectiveRecord : std::string(EmptyName(table)) + ",v1.00";
}

std::string UnreachableRecord(int table)
{
    return table == kObjectives ? kUnreachableObjectiveRecord : std::string(EmptyName(table)) + ",v1.01";
}

DatabaseTables::DatabaseTables()
{
    for (int t = 0; t < kTableCount; ++t) m_slots[size_t(t)].resize(size_t(kLayouts[t].slots));
}

bool DatabaseTables::Valid(int table, int slot) const
{
    return table >= 0 && table < kTableCount && slot >= 0 && slot < kLayouts[table].slots;
}

void DatabaseTables::Clear(int table, int n)
{
    if (table < 0 || table >= kTableCount) return;
    // A count n beyond the table's size is cut off; slots are emptied, not removed.
    for (int s = 0; s < n && s < kLayouts[table].slots; ++s) m_slots[size_t(table)][size_t(s)].clear();
}

}  // namespace qxs::mirror
