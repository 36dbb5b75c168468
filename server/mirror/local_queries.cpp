// The clients' database reads answered from the tables, and their custom-entry uploads mirrored
// into the tables and the user copies.
#include "server/mirror/database_mirror.h"
#include "server/mirror/element_text.h"
#include "framework/errors/error_codes.h"

namespace qxs::mirror {

namespace {

bool Begins(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A position past the end gives 0; substr alone would throw there.
int NumberFrom(const std::string& text, size_t at) { return at < text.size() ? ParseNumber(text.substr(at)) : 0; }

}  // namespace

// A lent custom slot answers with the filter codes of the additional block it carries, not with
// its own entry, which only points at component slots such as 313. An empty block text is never
// compared, as it would match any unused slot. The caller must have limited n to 0 to 309.
std::string DatabaseMirror::FilterCodeAnswer(int n) const
{
    if (n >= kFirstCustomSlot) {
        const Range add = Additional(kFilterBlocks);
        const std::string& block = m_tables.At(kFilterBlocks, n);
        for (int j = add.first; j < add.first + add.count && j < kFirstCustomSlot; ++j)
            if (!block.empty() && m_tables.At(kFilterBlocks, j) == block) return m_tables.At(kFilterCodes, j);
    }
    return m_tables.At(kFilterCodes, n);
}

// Returns 0 with the answer set when the tables can serve the query, and 1 when they can't. The
// dichroic mirror and filter code queries carry their number from position 4, the others from
// position 5 after a four-character name and a separator.
int DatabaseMirror::QueryLocalDatabase(const std::string& received, std::string& answer)
{
    std::string text = received;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text == "FLDM") {
        // Counts the filled slots from 0 up to the first gap, so entries behind an empty slot and
        // the custom slots are left out.
        int count = 0;
        while (count < kFirstCustomSlot && !m_tables.At(kDichroicMirrors, count).empty()) ++count;
        answer = std::to_string(count);
        return 0;
    }
    if (text.find("DMC") != std::string::npos) {
        const int n = NumberFrom(text, 4);
        if (n >= 0 && n < 320) {
            answer = m_tables.At(kDichroicMirrors, n);
            return 0;
        }
    } else if (text.find("FLC") != std::string::npos) {
        const int n = NumberFrom(text, 4);
        if (n >= 0 && n < 310) {
            answer = FilterCodeAnswer(n);
            return 0;
        }
    }
    // Name, separator and at least one digit make six characters.
    if (text.size() < 6) return 1;
    const int n = NumberFrom(text, 5);
    const std::string name = received.substr(0, 4);
    // The position in both lists is the table number, 0 to 4, so they must stay in the order of
    // the Table enum.
    static const char* const kReads[5] = {"09E0", "09E2", "09E4", "09E6", "09E8"};
    static const char* const kCustomReads[5] = {"0BE0", "0BE2", "0BE4", "0BE6", "0BE8"};
    for (int t = 0; t < 5; ++t) {
        if (name == kReads[t]) {
            if (t == kFilterBlocks) RefreshCustomFilterBlockBackup();
            if (t >= kExcitationFilters) RefreshCustomWheelFilterBackup(received);
            if (n < 0 || n >= kFirstCustomSlot) return 1;
            answer = t == kObjectives ? FocusHoldAdjusted(m_tables.At(t, n)) : m_tables.At(t, n);
            return 0;
        }
        if (name == kCustomReads[t]) {
            // An empty marker means the custom slots are not loaded yet; they are rebuilt and
            // written to the file before the first answer is taken from them.
            if (m_link.LoadedMarker(t).empty()) {
                RebuildCustomSlots(t, 1);
                WriteDatabaseFile(t);
            }
            if (t == kFilterBlocks) RefreshCustomFilterBlockBackup();
            if (t >= kExcitationFilters) RefreshCustomWheelFilterBackup(received);
            // Entries 11 to 20 of the filters are the components of lent blocks: only the mirror
            // holds them, the controller would refuse the query.
            const int last = t == kExcitationFilters || t == kBarrierFilters ? 20 : 10;
            if (n < 0 || n > last) return 1;
            // Entry 14 of a filter table is slot 313, a component of the block lent to slot 303.
            answer = m_tables.At(t, n + 299);
            return 0;
        }
    }
    // The digit after OBJ selects the table, and its order differs from the enum: OBJ2 gives the
    // magnifications, OBJ3 the usages.
    static const int kListTables[6] = {kObjectiveTypes, kObjectiveModels, kMagnifications, kUsages,
                                       kWorkingDistanceTypes, kFocusHoldTypes};
    if (name.size() == 4 && Begins(name, "OBJ") && name[3] >= '0' && name[3] <= '5') {
        const int t = kListTables[name[3] - '0'];
        if (n < 0 || n >= Layout(t).slots) return 1;
        answer = m_tables.At(t, n);
        return 0;
    }
    return 1;
}

// Takes a cleared custom entry out of the mounted positions. With slot 304 cleared and
// "1,304,3,4,5,6,7,8" cached for 19A5, it posts "11A5,1,0,3,4,5,6,7,8".
void DatabaseMirror::ClearedUploadRemount(const std::string& name, int slot)
{
    struct Remount {
        const char* upload;
        const char* cached;
        const char* command;
        size_t codes;
    };
    static const Remount kRemounts[] = {{"03E2", "19A2", "11A2", 5}, {"03E4", "19A3", "11A3", 6},
                                        {"03E4", "19A4", "11A4", 6}, {"03E6", "19A5", "11A5", 8},
                                        {"03E8", "19A6", "11A6", 8}};
    for (const Remount& r : kRemounts) {
        if (name != r.upload) continue;
        const std::string cached = m_link.Cached(r.cached);
        // Without a cached setting nothing is known to be mounted, and Codes would only invent
        // zeros.
        if (cached.empty()) continue;
        std::vector<int> codes = Codes(cached, r.codes);
        bool changed = false;
        for (int& c : codes)
            if (c == slot) {
                c = 0;
                changed = true;
            }
        if (!changed) continue;
        m_link.PostDeferredSend(std::string(r.command) + "," + JoinCodes(codes));
        // The cache is changed at once, since the posted command runs later and reads in between
        // should already see the 0.
        m_link.SetCached(r.cached, JoinCodes(codes));
        return;
    }
}

// Turns a custom upload into a table record and writes the table's file. Names outside the list
// are ignored with S_OK. A bad entry number is an error only for filter codes and dichroic
// mirrors; for the other tables it is skipped with S_OK.
HRESULT DatabaseMirror::StoreCustomDatabaseEntry(const std::string& command, const std::string& argument)
{
    const std::string name = command.substr(0, 4);
    struct Upload {
        const char* name;
        int table;
        int last;  // highest entry number
    };
    static const Upload kUploads[] = {{"03E0", kObjectives, 10},       {"03E2", kCondensers, 10},
                                      {"03E4", kFilterBlocks, 10},     {"03E6", kExcitationFilters, 20},
                                      {"03E8", kBarrierFilters, 20},   {"cFLC", kFilterCodes, 10},
                                      {"cDMS", kDichroicMirrors, 20}};
    const Upload* upload = nullptr;
    for (const Upload& u : kUploads)
        if (name == u.name) upload = &u;
    if (!upload || command.find(',') == std::string::npos) return S_OK;
    const bool serverOnly = upload->table == kFilterCodes || upload->table == kDichroicMirrors;
    const int n = int(NumberAfterFirstComma(command, kp::text::NumberRule::Language));
    if (n < 1 || n > upload->last) return serverOnly ? Internal(QXS_ERROR_INVALIDARG) : S_OK;
    const int slot = n + 299;
    const int t = upload->table;
    const std::string arg = SlotText(argument);
    std::string stored;
    bool cleared = false;
    if (t == kObjectives) {
        // Only an objective upload that ends in '1' is mirrored; this last field is then replaced
        // by the version, so "X,10,1" is stored as "X,10,v1.00". A leading blank stores the empty
        // record instead.
        if (arg.empty() || arg.back() != '1') return S_OK;
        const size_t comma = arg.rfind(',');
        stored = arg[0] == ' ' ? std::string(kEmptyObjectiveRecord)
                               : (comma == std::string::npos ? std::string() : arg.substr(0, comma)) + ",v1.00";
    } else if (t == kFilterCodes) {
        // Filter code records begin with their slot: entry 4 with "313,313,313" becomes
        // "303:313,313,313".
        stored = std::to_string(slot) + ":" + arg;
    } else if (t == kDichroicMirrors) {
        // A mirror with a marker's text could not be told from the marker itself.
        if (arg == kCustomMarker || arg == kSecondMarker) return Internal(QXS_ERROR_INVALIDARG);
        stored = arg;
    } else {
        // Both a single blank and a text containing the table's empty name count as clearing the
        // entry.
        cleared = arg == " " || arg.find(EmptyName(t)) != std::string::npos;
        stored = arg == " " ? EmptyRecord(t) : arg + ",v1.00";
    }
    // The limit is applied again because the added slot number or version can push a text of 255
    // characters past it.
    m_tables.At(t, slot) = SlotText(stored);
    WriteDatabaseFile(t);
    // The remount comes last, when table and file already hold the cleared entry.
    if (cleared) ClearedUploadRemount(name, slot);
    return S_OK;
}

// Swallows one upload for the slot noted in m_uploadAbsorbedSlot, where 0 means none is expected.
// A match resets the note, so a second upload to the same slot goes through.
bool DatabaseMirror::AbsorbsUpload(const std::string& command)
{
    // The sum is formed in 64 bits because an entry number close to the largest int would overflow
    // when 299 is added.
    if (!m_uploadAbsorbedSlot || int64_t(int(NumberAfterFirstComma(command, kp::text::NumberRule::Language))) + 299 != m_uploadAbsorbedSlot) return false;
    m_uploadAbsorbedSlot = 0;
    return true;
}

}  // namespace qxs::mirror
