// Additional objectives mounted through the controller's custom slots: a nosepiece setting that
// names one lends it a slot (uploading its record), the setting's reply shows the entry's own code
// again, and a client's upload into a lent slot first moves the lent entry elsewhere.
#include "server/mirror/database_mirror.h"
#include "platform/text/c_locale.h"
#include "platform/text/c_numbers.h"
#include "server/mirror/element_text.h"

namespace qxs::mirror {

namespace {

// The comma is required, so a text that is only "v2.00" doesn't count as a record.
bool IsV2Record(const std::string& text) { return text.find(',') != std::string::npos && LastField(text) == "v2.00"; }

// A slot is empty when it has no text or when its first field is exactly eight dashes.
bool IsEmptyObjectiveSlot(const std::string& text) { return text.empty() || FirstField(text) == "--------"; }

}  // namespace

// Builds the argument of a "03E0" upload from a table record, in the order of fields 0, 1, 5, 8, 9
// and 6. ReplaceCustomObjectiveEntry compares a client's argument in the same order, so the two
// must change together.
std::string DatabaseMirror::UploadRecord(const std::string& text)
{
    std::vector<std::string> f = kp::text::SplitAtCommas(text);
    // Padding to twelve fields keeps the indexes below valid for a short record.
    f.resize(12);
    // A dash anywhere makes the whole field "0", so dashed placeholders go out as zero.
    for (std::string& field : f)
        if (field.find('-') != std::string::npos) field = "0";
    return kp::text::FormatC("%s,%d,%d,%d,%d,%.2f", f[0].substr(0, 255).c_str(), Hex(f[1]), Hex(f[5]), Hex(f[8]),
                             Hex(f[9]), kp::text::ReadCDouble(f[6]))
        .substr(0, 511);
}

// Rebuilds the lent map from the controller's reply and puts the entries' own codes back into it.
// A custom slot whose record equals an additional entry's adjusted text is shown as that entry;
// the first equal entry wins, and a slot without one keeps its number.
void DatabaseMirror::MapNosepieceObjectiveCodes(std::string& reply)
{
    // The reply decides what is lent, so loans from earlier settings must not survive it.
    m_additionalObjectives.lent.fill(0);
    std::vector<int> codes = Codes(reply, 6);
    const Range add = Additional(kObjectives);
    for (int& c : codes) {
        if (c < kFirstCustomSlot || c >= kFirstComponentSlot) continue;
        const std::string& slot = m_tables.At(kObjectives, c);
        if (!IsV2Record(slot)) continue;
        // The map is indexed from the first additional entry, and the second bound keeps the
        // search out of the custom slots themselves.
        for (int j = add.first; j < add.first + add.count && j < kFirstCustomSlot; ++j) {
            if (FocusHoldAdjusted(m_tables.At(kObjectives, j)) != slot) continue;
            m_additionalObjectives.lent[size_t(j - add.first)] = c;
            c = j;
            break;
        }
    }
    reply = JoinCodes(codes);
}

HRESULT DatabaseMirror::UploadAdditionalObjectives(std::string& command)
{
    const std::string name = FirstField(command);
    const size_t comma = command.find(',');
    std::vector<int> codes = Codes(comma == std::string::npos ? std::string() : command.substr(comma + 1), 6);
    const Range add = Additional(kObjectives);
    // Looks at the codes as they are now: slots already lent to earlier positions of this command
    // count as named, so they aren't picked again for a later one.
    auto named = [&codes](int s) {
        for (int c : codes)
            if (c == s) return true;
        return false;
    };
    for (int& t : codes) {
        if (t < add.first || t >= add.first + add.count || t >= kFirstCustomSlot) continue;
        const std::string e = FocusHoldAdjusted(m_tables.At(kObjectives, t));
        if (!IsV2Record(e)) continue;
        // Notes the lowest empty slot on the way, but a slot that already holds the same record
        // ends the search.
        int match = 0, lowestEmpty = 0;
        for (int s = kFirstCustomSlot; s < kFirstComponentSlot; ++s) {
            if (!lowestEmpty && IsEmptyObjectiveSlot(m_tables.At(kObjectives, s))) lowestEmpty = s;
            if (m_tables.At(kObjectives, s) == e) {
                match = s;
                break;
            }
        }
        // A matching slot is used without an upload only if this command names it, or if an
        // additional entry in the command already has it on loan.
        if (match) {
            bool referenced = named(match);
            for (int c : codes)
                if (c >= add.first && c < add.first + add.count && c < kFirstCustomSlot &&
                    m_additionalObjectives.lent[size_t(c - add.first)] == match)
                    referenced = true;
            if (referenced) {
                m_additionalObjectives.lent[size_t(t - add.first)] = match;
                t = match;
                continue;
            }
        }
        // Without a match the lowest empty slot is taken. With no empty slot, or with a match that
        // nothing refers to, it's the first slot the command doesn't name.
        int lend = match ? 0 : lowestEmpty;
        for (int s = kFirstCustomSlot; !lend && s < kFirstComponentSlot; ++s)
            if (!named(s)) lend = s;
        if (!lend) continue;
        // A refused upload ends the command: slot, file, map and mount stay as they were.
        const HRESULT hr = m_link.SendDirect("03E0," + std::to_string(lend - 299), UploadRecord(e));
        if (FAILED(hr)) return hr;
        // Stored only after the controller took the record. Slot 303, for example, went out as
        // "03E0,4", since 303 - 299 = 4.
        m_tables.At(kObjectives, lend) = SlotText(e);
        WriteDatabaseFile(kObjectives);
        m_additionalObjectives.lent[size_t(t - add.first)] = lend;
        t = lend;
    }
    // The caller's command is rewritten only here, so a refused upload returns with its text
    // unchanged.
    command = name + "," + JoinCodes(codes);
    return S_OK;
}

// Tells whether the slot a "03E0" command names is on the nosepiece, and if so remembers it as the
// absorbed slot. The memory is cleared first, so an earlier command's slot can't linger.
bool DatabaseMirror::IsCustomObjectiveMounted(const std::string& command)
{
    m_uploadAbsorbedSlot = 0;
    const int n = int(NumberAfterFirstComma(command, kp::text::NumberRule::Language));
    // Upload numbers 1 to 10 stand for table slots 300 to 309.
    if (n < 1 || n > 10) return false;
    const int slot = n + 299;
    if (!IsV2Record(m_tables.At(kObjectives, slot))) return false;
    std::vector<int> codes = ReadCodes("19A0", "1,1,1,1,1,1", 6);
    const Range add = Additional(kObjectives);
    for (int c : codes) {
        // A mounted additional entry appears under its own code, so it counts through the slot it
        // has on loan; other codes are compared with the slot directly.
        const bool counts = c >= add.first && c < kFirstCustomSlot && c - add.first < int(m_additionalObjectives.lent.size())
                                ? m_additionalObjectives.lent[size_t(c - add.first)] == slot
                                : c == slot;
        if (counts) {
            m_uploadAbsorbedSlot = slot;
            return true;
        }
    }
    return false;
}

// Moves the record in a slot elsewhere before a client's upload takes that slot. True means the
// command was dealt with here: absorbed without a send, carried out, or refused with the error in
// *hr. False means nothing was sent.
bool DatabaseMirror::ReplaceCustomObjectiveEntry(const std::string& command, const std::string& argument, HRESULT* hr)
{
    m_uploadAbsorbedSlot = 0;
    const int n = int(NumberAfterFirstComma(command, kp::text::NumberRule::Language));
    if (n < 1 || n > 10) return false;
    const int slot = n + 299;
    const std::string old = m_tables.At(kObjectives, slot);
    if (!IsV2Record(old)) return false;
    std::vector<std::string> a = kp::text::SplitAtCommas(argument);
    a.resize(6);
    if (a[0].find(' ') != std::string::npos) {
        m_uploadAbsorbedSlot = slot;
        return true;
    }
    std::vector<std::string> s = kp::text::SplitAtCommas(old);
    s.resize(12);
    // An upload equal to the stored record needs no send. Only field 5 is compared as a number;
    // the others must match as text, so "0.5" and "0.50" differ.
    if (s[0] == a[0] && s[1] == a[1] && Hex(s[5]) == ParseNumber(a[2]) && s[8] == a[3] && s[9] == a[4] && s[6] == a[5]) {
        m_uploadAbsorbedSlot = slot;
        return true;
    }
    std::vector<int> mounted = ReadCodes("19A0", "1,1,1,1,1,1", 6);
    const Range add = Additional(kObjectives);
    // From here on the list holds slot numbers in place of additional entries' codes, as both the
    // search for a free slot and the final mount command need.
    for (int& c : mounted)
        if (c >= add.first && c < add.first + add.count && c < kFirstCustomSlot)
            c = m_additionalObjectives.lent[size_t(c - add.first)];
    auto named = [&mounted](int code) {
        for (int c : mounted)
            if (c == code) return true;
        return false;
    };
    int target = 0;
    // An empty slot is preferred. Failing that, the search starts just past the client's slot and
    // wraps round to the first, skipping mounted ones: for n = 4 (slot 303) it begins at 304.
    for (int t = kFirstCustomSlot; !target && t < kFirstComponentSlot; ++t)
        if (IsEmptyObjectiveSlot(m_tables.At(kObjectives, t))) target = t;
    for (int t = n + 300; !target && t < kFirstComponentSlot; ++t)
        if (!named(t)) target = t;
    for (int t = kFirstCustomSlot; !target && t <= n + 299; ++t)
        if (!named(t)) target = t;
    if (!target) return false;
    // Each refused send ends the client's command with its error; the mirror changes only after
    // the controller took both records.
    if (FAILED(*hr = m_link.SendDirect("03E0," + std::to_string(target - 299), UploadRecord(old)))) return true;
    if (FAILED(*hr = m_link.SendDirect(command, argument))) return true;
    m_tables.At(kObjectives, target) = old;
    WriteDatabaseFile(kObjectives);
    // The loan follows the record: the first entry that had the slot now points to the target, and
    // so does its nosepiece position.
    for (int r = 0; r < add.count && r < int(m_additionalObjectives.lent.size()); ++r) {
        if (m_additionalObjectives.lent[size_t(r)] != slot) continue;
        for (int& c : mounted)
            if (c == slot) {
                c = target;
                break;
            }
        m_additionalObjectives.lent[size_t(r)] = target;
        break;
    }
    *hr = m_link.SendDirect("11A0," + JoinCodes(mounted), "");
    // True even if the mount was refused; *hr then carries that error.
    return true;
}

int DatabaseMirror::ConvertObjectiveSetting(const std::string& command, const std::string& argument, HRESULT* hr)
{
    *hr = S_OK;
    // Nine dashes in a row only ask whether the slot is mounted. Eight, the mark of an empty slot,
    // aren't enough and go to the replacement below.
    if (argument.find("---------") != std::string::npos) return IsCustomObjectiveMounted(command) ? 2 : 0;
    return ReplaceCustomObjectiveEntry(command, argument, hr) ? 1 : 3;
}

// Takes the codes from the cache and reads the controller only when that is empty. The reply
// itself isn't used: the read is relied on to fill the cache, and the initial text only seeds the
// call.
std::vector<int> DatabaseMirror::ReadCodes(const std::string& code, const char* initial, size_t count)
{
    if (m_link.Cached(code).empty()) {
        std::string reply = initial;
        m_link.Read(code, reply);
    }
    return Codes(m_link.Cached(code), count);
}

}  // namespace qxs::mirror
