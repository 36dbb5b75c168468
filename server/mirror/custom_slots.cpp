// Filling the custom slots 300 to 309 of the element tables from the controller's custom entries,
// keeping the file's full record when the controller holds the same element.
#include "platform/text/c_locale.h"
#include "platform/text/c_numbers.h"
#include "platform/text/comma_fields.h"
#include "server/mirror/database_mirror.h"
#include "server/mirror/element_text.h"

namespace qxs::mirror {

namespace {

// Indexed by table number 0 to 4. The slot follows as an entry number from 1, so slot 300 of table
// 2 is asked for as "0BE4,1" and slot 309 as "0BE4,10".
const char* const kCustomQueries[5] = {"0BE0", "0BE2", "0BE4", "0BE6", "0BE8"};

// Cuts `line` at its first comma up to `cuts` times into fields that start at `start` (an empty
// text keeps the start value); the rest becomes the last field only after exactly `restAfter` cuts.
std::vector<std::string> CutFields(const std::string& line, std::vector<std::string> start, int cuts, int restAfter)
{
    const std::vector<std::string> fields = kp::text::CommaEndedFields(line, size_t(std::max(cuts, 0)));
    for (size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].empty()) start[i] = fields[i];
    // The rest overwrites the last field even when it is empty. The controller reply is cut with 6
    // and 5: five commas make the sixth field the whole rest, while a sixth comma ends that field
    // and drops what follows.
    if (int(fields.size()) == restAfter) start.back() = std::string(*kp::text::AfterComma(line, fields.size()));
    return start;
}

std::string Join(const std::vector<std::string>& fields)
{
    std::string s;
    for (size_t i = 0; i < fields.size(); ++i) s += (i ? "," : "") + fields[i];
    return s;
}

// Twelve fields by twelve cuts; once no comma is left every remaining field takes the rest.
std::vector<std::string> EntryFields(const std::string& text)
{
    return kp::text::FirstCommaFields(text, 12);
}

// Two elements count as equal when these texts match, so the last number is compared at two
// decimals: 10 and 10.001 both become 10.00.
std::string Key(const std::string& a, const std::string& b, int c, const std::string& d, const std::string& e, double f)
{
    return kp::text::FormatC("%s,%s,%d,%s,%s,%.2f", a.c_str(), b.c_str(), c, d.c_str(), e.c_str(), f).substr(0, 599);
}

}  // namespace

void DatabaseMirror::LoadCustomDatabaseEntries(int table, int slot, const std::string& fileLine)
{
    if (table < 0 || table > kBarrierFilters || slot < kFirstCustomSlot || slot >= kFirstComponentSlot) return;
    std::string reply;
    const std::string query = std::string(kCustomQueries[table]) + "," + std::to_string(slot - 299);
    const HRESULT hr = m_link.Query(query, reply);
    // A result with every bit of the mask set takes this path; other failures go on to
    // LoadFromController. The slot gets a placeholder and the file's line is kept aside, so that
    // WriteDatabaseFile can write it back in the placeholder's stead.
    if ((DWORD(hr) & 0xE00004BEu) == 0xE00004BEu) {
        StoreSlot(table, slot, UnreachableRecord(table));
        m_customFileLines[size_t(table)][size_t(slot - kFirstCustomSlot)] = SlotText(fileLine);
        return;
    }
    const std::string result = LoadFromController(table, slot, fileLine, hr, reply);
    if (!result.empty()) StoreSlot(table, slot, result);
}

// The slot's new text; "" keeps the slot as it is.
std::string DatabaseMirror::LoadFromController(int table, int slot, const std::string& fileLine, HRESULT hr,
                                               const std::string& reply)
{
    (void)slot;
    const Range add = Additional(table);
    if (table == kObjectives) {
        if (FAILED(hr)) return std::string();
        const std::vector<std::string> f = CutFields(
            fileLine, {"--------", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "v1.00"}, 11, 11);
        const std::vector<std::string> r = CutFields(reply, {"--------", "-", "-", "-", "-", "-"}, 6, 5);
        if (r[0].find("--------") != std::string::npos) return kEmptyObjectiveRecord;
        // During the load the count is still the last stored slot number, so with 170 the range
        // would run from 166 to 335; the limit at 300 keeps the custom slots out of the search.
        for (int j = add.first; j < add.first + add.count && j < kFirstCustomSlot; ++j) {
            const std::string& text = m_tables.At(table, j);
            if (text.empty() || text.find(r[0]) == std::string::npos) continue;
            std::vector<std::string> e = EntryFields(text);
            // The digit is set for this device before the comparison, and a matching entry is
            // returned with it.
            if (!e[9].empty()) e[9][0] = FocusHoldDigit(e[9]);
            const std::string entryKey = Key(e[0], e[1], Hex(r[2]), e[8], e[9], kp::text::ReadCDouble(e[6]));
            const std::string ctrlKey = Key(r[0], r[1], Hex(e[5]), r[3], r[4], kp::text::ReadCDouble(r[5]));
            if (entryKey == ctrlKey) return Join(e);
        }
        // With no match the record is merged: the controller supplies fields 0, 1, 5, 6, 8 and 9,
        // the file line the other six or their start values.
        if (!Trim(r[0]).empty())
            return Join({Trim(r[0]), r[1], f[2], f[3], f[4], r[2], r[5], f[7], r[3], r[4], f[10], f[11]});
        return Join(f);
    }
    std::string c = SUCCEEDED(hr) ? Trim(reply) : std::string();
    if (SUCCEEDED(hr)) {
        const size_t comma = fileLine.find(',');
        const std::string n = comma == std::string::npos ? std::string() : Trim(fileLine.substr(0, comma));
        // The whole reply is taken as the name; when the file has the same one, its line is kept
        // with everything after the name.
        if (!n.empty() && n == c) return fileLine;
    } else if (table == kCondensers) {
        return std::string();
    }
    if (table == kCondensers) return c.empty() ? std::string() : c + ",v1.00";
    // A failed read leaves a condenser slot as it is, but a filter slot goes on with the empty
    // name and becomes an empty record.
    if (c.empty()) c = EmptyName(table);
    if (c != EmptyName(table)) {
        for (int j = add.first; j < add.first + add.count && j < kFirstCustomSlot; ++j)
            if (FirstField(m_tables.At(table, j)) == c) return m_tables.At(table, j);
    }
    return c + ",v1.00";
}

void DatabaseMirror::RebuildCustomSlots(int table, int reload)
{
    if (table < 0 || table > kBarrierFilters) return;
    // Set before the reads, so a read that fails does not take the marker back. With reload 0 only
    // the empty slots are asked for.
    m_link.LoadedMarker(table) = "TRUE";
    for (int s = kFirstCustomSlot; s < kFirstComponentSlot; ++s)
        if (reload || m_tables.At(table, s).empty()) LoadCustomDatabaseEntries(table, s, std::string());
}

}  // namespace qxs::mirror
