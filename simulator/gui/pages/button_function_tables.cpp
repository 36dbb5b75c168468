/*
 * Holds the functions that can be given to buttons and rotary knobs, each with an id, a group, a
 * name and two short label lines. The two button tables are built on first use and kept for the
 * life of the program, the rotary table is constant, and the lookups search by id. The tables
 * share one numbering, but neither button table has all ids and the text for an id can differ, so
 * a lookup needs the table that fits the device.
 */
#include "simulator/gui/pages/button_function_tables.h"

#include <vector>

namespace {

// Ids have gaps, so a position in the list is not an id. Ids 1, 11, 77 and 88 appear here but not
// in MakeRemote, and 79 has another group name there.
std::vector<ButtonFunction> MakeErgo()
{
    return {
        {0, "Non-function", "-", "", ""},        {1, "Focus", "Z Speed", "Z", "SPEED"},
        {5, "Path", "E100", "PATH", "E100"},     {6, "Path", "L100", "PATH", "L100"},
        {7, "Path", "R100", "PATH", "R100"},     {8, "Path", "L80", "PATH", "L80"},
        {11, "Path", "L100/E100", "PATH", "L/E"}, {12, "DIA Lamp", "ON/OFF", "DIA", "LAMP"},
        {21, "Objective", "Clockwise", "OBJ", "CW"}, {22, "Objective", "Counter-Clockwise", "OBJ", "CCW"},
        {23, "Lyra", "ON/OFF", "Lyra", ""},      {70, "DIA Shutter", "OPEN/CLOSE", "DIA", "SHUT"},
        {71, "EPI Shutter", "OPEN/CLOSE", "EPI", "SHUT"}, {72, "TIRF", "TIRF/EPI", "TIRF", "/EPI"},
        {77, "ERGO X-handle", "For TIRF Angle", "ERG-X", "TIRF"}, {78, "AUX Shutter", "OPEN/CLOSE", "AUX", "SHUT"},
        {79, "Fiber Shutter", "OPEN/CLOSE", "LUMTR", "SHUT"}, {88, "XY-Stage", "XY Speed", "X", "SPEED"},
    };
}

std::vector<ButtonFunction> MakeRemote()
{
    std::vector<ButtonFunction> t;
    auto add = [&](int id, const char* group, std::string name, std::string line1, std::string line2) {
        t.push_back({id, group, std::move(name), std::move(line1), std::move(line2)});
    };
    // Adds `count` entries with consecutive ids, numbered from 1: first 15 and count 6 give ids 15
    // to 20, "Set Address1" to "Set Address6", with "No.1" to "No.6" as second line.
    auto addresses = [&](int first, int count, const char* group, const char* line1) {
        for (int k = 1; k <= count; ++k)
            add(first + k - 1, group, "Set Address" + std::to_string(k), line1, "No." + std::to_string(k));
    };
    // Adds a clockwise entry at `first` and its opposite at the next id; kRotary relies on these
    // pairs, so moving one means changing both places.
    auto turn = [&](int first, const char* group, const char* line1) {
        add(first, group, "Clockwise", line1, "CW");
        add(first + 1, group, "Counter-Clockwise", line1, "CCW");
    };
    add(0, "Non-function", "-", "", "");
    add(4, "Z-axis", "0 Reset", "Z", "ZERO");
    // The four ports take ids 5 to 8 in list order, so reordering the names would change what each
    // id means.
    int port = 5;
    for (const char* name : {"E100", "L100", "R100", "L80"}) add(port++, "Path", name, "PATH", name);
    turn(9, "Path", "PATH");
    add(12, "DIA Lamp", "ON/OFF", "DIA", "LAMP");
    addresses(15, 6, "Objective", "OBJ");
    turn(21, "Objective", "OBJ");
    add(23, "Lyra", "ON/OFF", "Lyra", "");
    addresses(26, 5, "Condenser", "CON");
    turn(31, "Condenser", "CON");
    addresses(33, 6, "FL Block", "FL");
    add(39, "FL Block", "Analyzer IN/OUT", "FL", "ANLYZ");
    turn(40, "FL Block", "FL");
    addresses(42, 6, "FL Block 2", "FL2");
    turn(48, "FL Block 2", "FL2");
    addresses(50, 8, "EX Filter", "EX");
    turn(58, "EX Filter", "EX");
    addresses(60, 8, "BA Filter", "BA");
    turn(68, "BA Filter", "BA");
    add(70, "DIA Shutter", "OPEN/CLOSE", "DIA", "SHUT");
    add(71, "EPI Shutter", "OPEN/CLOSE", "EPI", "SHUT");
    add(72, "TIRF", "TIRF/EPI", "TIRF", "/EPI");
    // The angles follow the TIRF switch at 72, so k from 1 to 4 gives ids 73 to 76.
    for (int k = 1; k <= 4; ++k) add(72 + k, "TIRF", "Recall Angle" + std::to_string(k), "TIRF", "No." + std::to_string(k));
    add(78, "AUX Shutter", "OPEN/CLOSE", "AUX", "SHUT");
    add(79, "LUMTR Shutter", "OPEN/CLOSE", "LUMTR", "SHUT");
    // Six filters take ids 80 to 85, which leaves 86 and 87 for the turn pair after them.
    int id = 80;
    for (const char* nd : {"ND1", "ND2", "ND4", "ND8", "ND16", "ND32"}) add(id++, "LUMTR ND", nd, "LUMTR", nd);
    turn(86, "LUMTR ND", "LUMTR");
    add(89, "DSC1", "Trigger", "DSC1", "");
    add(90, "DSC2", "Trigger", "DSC2", "");
    for (int k = 1; k <= 4; ++k) add(90 + k, "MODE", std::to_string(k) + ":****", "MODE" + std::to_string(k), "");
    return t;
}

// Each entry joins the clockwise and counter-clockwise ids of one MakeRemote pair, such as 9 and
// 10 for the path; the first entry, 0 and 0, stands for no function.
constexpr RotaryFunction kRotary[] = {
    {0, 0, "Non-function", "", ""}, {9, 10, "Path", "PATH", ""},      {21, 22, "Objective", "OBJ", ""},
    {31, 32, "Condenser", "CON", ""}, {40, 41, "FL Block", "FL", ""}, {48, 49, "FL Block 2", "FL2", ""},
    {58, 59, "EX Filter", "EX", ""}, {68, 69, "BA Filter", "BA", ""}, {86, 87, "LUMTR ND", "LUMTR", "ND"},
};

}  // namespace

std::span<const ButtonFunction> ErgoButtonTable()
{
    // A local static is built once, even with several threads calling, and is not changed
    // afterwards, so spans and pointers into it stay valid.
    static const std::vector<ButtonFunction> table = MakeErgo();
    return table;
}

std::span<const ButtonFunction> RemoteButtonTable()
{
    static const std::vector<ButtonFunction> table = MakeRemote();
    return table;
}

std::span<const RotaryFunction> ErgoRotaryTable() { return kRotary; }

const ButtonFunction* FindFunction(std::span<const ButtonFunction> table, int id)
{
    // A linear search that returns a pointer into the caller's table, or null for an id it does
    // not list.
    for (const ButtonFunction& f : table)
        if (f.id == id) return &f;
    return nullptr;
}

const RotaryFunction* FindRotary(int firstId)
{
    // Only the first id of a pair matches: 21 finds the objective entry, 22 gives null.
    for (const RotaryFunction& r : kRotary)
        if (r.first == firstId) return &r;
    return nullptr;
}
