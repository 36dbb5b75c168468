// The thirteen tables of the optical-element database mirror and their file names. Slot n of an
// element table holds the element of code n; 300 to 309 mirror the controller's custom entries,
// 310 to 319 (tables 3, 4, 11) the components of filter blocks lent to custom slots.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace qxs::mirror {

enum Table : int {
    kObjectives = 0,
    kCondensers = 1,
    kFilterBlocks = 2,
    kExcitationFilters = 3,
    kBarrierFilters = 4,
    kObjectiveTypes = 5,
    kObjectiveModels = 6,
    kWorkingDistanceTypes = 7,
    kUsages = 8,
    kMagnifications = 9,
    kFocusHoldTypes = 10,
    kDichroicMirrors = 11,
    kFilterCodes = 12,
    kTableCount = 13,
};

inline constexpr int kFirstCustomSlot = 300;
inline constexpr int kFirstComponentSlot = 310;
// The custom slots of a table (300 to 309).
inline constexpr size_t kCustomSlots = size_t(kFirstComponentSlot - kFirstCustomSlot);
inline constexpr char kCustomMarker[] = "=========";
inline constexpr char kSecondMarker[] = "====2====";
inline constexpr char kEmptyObjectiveRecord[] = "--------,0,-,-,-,0,0.00,-,0,0,-,v1.00";
inline constexpr char kUnreachableObjectiveRecord[] = "--------,0,-,-,-,0,0.00,-,0,0,-,v1.01";

struct TableLayout {
    const char* file;
    int slots;
};

const TableLayout& Layout(int table);
// Tables with the custom marker (0 to 4, 11, 12) and with the second part (3, 4, 11).
bool HasCustomPart(int table);
bool HasSecondPart(int table);
// The empty name of an element table's slots from 300 on ("--------", "-----", "---------").
const char* EmptyName(int table);
// The empty and the unreachable record of tables 0 to 4.
std::string EmptyRecord(int table);
std::string UnreachableRecord(int table);

class DatabaseTables {
public:
    DatabaseTables();
    std::string& At(int table, int slot) { return m_slots[size_t(table)][size_t(slot)]; }
    const std::string& At(int table, int slot) const { return m_slots[size_t(table)][size_t(slot)]; }
    bool Valid(int table, int slot) const;
    // Empties slots 0 to n - 1.
    void Clear(int table, int n);

private:
    std::array<std::vector<std::string>, kTableCount> m_slots;
};

}  // namespace qxs::mirror
