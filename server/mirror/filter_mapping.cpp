// Additional filter blocks and filters mounted through the controller's custom slots. A lent
// filter block brings its three component filters along; a snapshot of the user's own custom
// slots gives a lent slot back when a client mounts that custom code directly.
#include "platform/base/debug.h"
#include "server/mirror/database_mirror.h"
#include "server/mirror/element_text.h"

namespace qxs::mirror {

namespace {

bool IsCustom(int code) { return code >= kFirstCustomSlot && code < kFirstComponentSlot; }

}  // namespace

// The file is written only after the controller accepted the upload. Callers that change the
// uploaded slot therefore do so before this call, and put the old text back themselves when it
// fails.
HRESULT DatabaseMirror::UploadAndWrite(const std::string& command, const std::string& argument, int table)
{
    const HRESULT hr = m_link.Send(command, argument);
    if (SUCCEEDED(hr)) WriteDatabaseFile(table);
    return hr;
}

// Rewrites a mount command in place so that additional codes become the custom slots lent to them.
// With the V510 firmware, and for commands other than the four mounts, the text passes unchanged.
HRESULT DatabaseMirror::PrepareMountCommand(std::string& command)
{
    if (m_link.FirmwareV510()) return S_OK;
    const std::string name = command.substr(0, 4);
    if (name == "11A3" || name == "11A4") {
        // The backup comes first because the mapping compares the slots with the snapshot and then
        // overwrites slots to lend them.
        BackupCustomFilterBlocks();
        return MapFilterBlockMountCommand(command);
    }
    if (name == "11A5" || name == "11A6") {
        BackupCustomWheelFilters(name);
        return MapFilterWheelMountCommand(command);
    }
    return S_OK;
}

// Returns what the cassette not named by the command holds, so that its lent slots are not taken
// away. For 11A3 without a second cassette the result is six zeros, none of which is a custom
// code.
std::vector<int> DatabaseMirror::OtherCassetteCodes(const std::string& name)
{
    if (name == "11A4") return ReadCodes("19A3", "1,1,1,1,1,1", 6);
    if (m_link.SecondCassette()) return ReadCodes("19A4", "1,1,1,1,1,1", 6);
    return std::vector<int>(6, 0);
}

// Works in three passes: it marks the slots the other cassette needs, restores the custom slots
// this command mounts directly, then finds or lends a slot for each additional block. The order
// matters, since lending may take only slots that the first two passes left unmarked. The command
// is rewritten at the very end, so an error return leaves the caller's text as it came.
HRESULT DatabaseMirror::MapFilterBlockMountCommand(std::string& command)
{
    // Index 0 stands for slot 300 and index 9 for slot 309; a marked slot must not be lent in this
    // call.
    bool used[10] = {};
    const std::string name = FirstField(command);
    const size_t comma = command.find(',');
    // The six positions are filled up from a shorter command: "11A3,5,7" becomes 5,7,7,7,7,7.
    std::vector<int> codes = Codes(comma == std::string::npos ? std::string() : command.substr(comma + 1), 6);
    const std::vector<int> other = OtherCassetteCodes(name);
    const Range add = Additional(kFilterBlocks);
    // Additional blocks lie in the range Additional gives, cut off below slot 300 so that a custom
    // slot never counts as one.
    auto additional = [&add](int c) { return c >= add.first && c < add.first + add.count && c < kFirstCustomSlot; };
    for (int c : other) {
        if (IsCustom(c)) used[c - kFirstCustomSlot] = true;
        else if (additional(c)) {
            // The other cassette may name the additional code instead of the custom slot behind
            // it, so the slot is looked up through the map.
            const int lent = *SlotMap(kFilterBlocks, c);
            if (IsCustom(lent)) used[lent - kFirstCustomSlot] = true;
        }
    }

    bool resend = false;
    for (int c : codes) {
        if (!m_filterBlockSnapshot.taken || !IsCustom(c)) continue;
        std::string& slot = m_tables.At(kFilterBlocks, c);
        const std::string& snapshot = m_filterBlockSnapshot.slots[size_t(c - kFirstCustomSlot)];
        if (slot != snapshot) {
            // slot is a reference into the table, so the lent text has to be copied before the
            // snapshot replaces it. The copy serves both the rollback and the search through the
            // other cassette below.
            const std::string lent = slot;
            slot = snapshot;
            // Entry numbers start at 1 for slot 300, hence the 299: slot 303 is uploaded as
            // "03E4,4".
            const HRESULT hr = UploadAndWrite("03E4," + std::to_string(c - 299), FirstField(snapshot), kFilterBlocks);
            if (FAILED(hr)) {
                slot = lent;
                return hr;
            }
            // If the other cassette mounts a block with the text just displaced, its mount command
            // has to go out again, because the slot that carried the block now holds the user's
            // own entry.
            for (int o : other)
                if (o >= 0 && o < Layout(kFilterBlocks).slots && m_tables.At(kFilterBlocks, o) == lent) {
                    resend = true;
                    break;
                }
        }
        used[c - kFirstCustomSlot] = true;
    }
    if (resend) {
        const std::string otherName = name == "11A3" ? "11A4" : "11A3";
        // The command is posted rather than sent here, as this mount is still being prepared.
        m_link.PostDeferredSend(otherName + "," + JoinCodes(other));
        m_link.Log("SendString", "11AX Self");
    }

    for (int& t : codes) {
        if (!additional(t)) continue;
        const std::string entry = m_tables.At(kFilterBlocks, t);
        // An entry without a comma is no complete record, so its code passes unmapped.
        if (entry.find(',') == std::string::npos) continue;
        const std::string block = FirstField(entry);
        int match = 0;
        // A custom slot that already holds the same record is reused, which keeps one block
        // mounted twice from taking two slots.
        for (int s = kFirstCustomSlot; !match && s < kFirstComponentSlot; ++s)
            if (m_tables.At(kFilterBlocks, s) == entry) match = s;
        if (match) {
            // The map is indexed with the additional code before t takes the custom slot;
            // splitting this line in the wrong order would record the loan under the wrong code.
            t = *SlotMap(kFilterBlocks, t) = match;
            used[match - kFirstCustomSlot] = true;
            const int n = match - 299;
            // The block's three filter codes all name the component slot ten above its own: slot
            // 303 gives n = 4 and "313,313,313".
            const std::string codes3 = std::to_string(n + 309);
            const HRESULT hr = UploadAndWrite("cFLC," + std::to_string(n), codes3 + "," + codes3 + "," + codes3, kFilterCodes);
            if (FAILED(hr)) return hr;
            continue;
        }
        // Empty slots are preferred. Only when none is free does the second loop take an unmarked
        // slot that holds an entry, which the lent block then replaces in the table.
        int lend = 0;
        for (int s = kFirstCustomSlot; !lend && s < kFirstComponentSlot; ++s)
            if (!used[s - kFirstCustomSlot] && FirstField(m_tables.At(kFilterBlocks, s)) == "-----") lend = s;
        for (int s = kFirstCustomSlot; !lend && s < kFirstComponentSlot; ++s)
            if (!used[s - kFirstCustomSlot]) lend = s;
        if (!lend) continue;  // no free slot: the code passes
        const int n = lend - 299;
        // The block's components: the last three codes of its filter code entry.
        std::vector<int> parts;
        // This must read the filter codes while t is still the additional code; further down t
        // becomes the lent slot.
        std::string code = m_tables.At(kFilterCodes, t);
        for (int i = 0; i < 3; ++i) {
            // The codes are cut off from the end, and the colon after the slot number counts as a
            // separator only for the third cut. "120:7,8,9" yields 9, 8 and 7, stored as 7,8,9:
            // excitation filter, dichroic mirror, barrier filter.
            const size_t cut = code.find_last_of(i == 2 ? ",:" : ",");
            parts.insert(parts.begin(), ParseNumber(cut == std::string::npos ? code : code.substr(cut + 1)));
            code = cut == std::string::npos ? std::string() : code.substr(0, cut);
        }
        const std::string previous = m_tables.At(kFilterBlocks, lend);
        // The record goes into the table first, because a successful upload writes the file from
        // it.
        m_tables.At(kFilterBlocks, lend) = entry;
        HRESULT hr = UploadAndWrite("03E4," + std::to_string(n), block, kFilterBlocks);
        if (FAILED(hr)) {
            m_tables.At(kFilterBlocks, lend) = previous;
            return hr;
        }
        t = *SlotMap(kFilterBlocks, t) = lend;
        const std::string codes3 = std::to_string(n + 309);
        if (FAILED(hr = UploadAndWrite("cFLC," + std::to_string(n), codes3 + "," + codes3 + "," + codes3, kFilterCodes)))
            return hr;
        used[lend - kFirstCustomSlot] = true;
        // Component entries follow the ten custom ones: n = 4 gives entry 14, which is slot 313,
        // the same slot the filter codes above name.
        const std::string component = std::to_string(n + 10);
        // Components outside their tables bring nothing along.
        auto valid = [this](int table, int c) { return c >= 0 && c < Layout(table).slots; };
        if (valid(kDichroicMirrors, parts[1]) &&
            FAILED(hr = UploadAndWrite("cDMS," + component, m_tables.At(kDichroicMirrors, parts[1]), kDichroicMirrors)))
            return hr;
        if (valid(kBarrierFilters, parts[2]) &&
            FAILED(hr = UploadAndWrite("03E8," + component, FirstField(m_tables.At(kBarrierFilters, parts[2])), kBarrierFilters)))
            return hr;
        if (valid(kExcitationFilters, parts[0]) &&
            FAILED(hr = UploadAndWrite("03E6," + component, FirstField(m_tables.At(kExcitationFilters, parts[0])),
                                       kExcitationFilters)))
            return hr;
    }
    command = name + "," + JoinCodes(codes);
    OutputDebugStringA(("strOutData:" + command + "\n").c_str());
    return S_OK;
}

// The wheel counterpart of the filter block mapping, with eight positions and one table per wheel.
// There is no second wheel to protect and no component to bring along, so restoring and lending
// each take a single upload.
HRESULT DatabaseMirror::MapFilterWheelMountCommand(std::string& command)
{
    bool used[10] = {};
    const std::string name = FirstField(command);
    const bool excitation = name == "11A5";
    const int table = excitation ? kExcitationFilters : kBarrierFilters;
    const std::string upload = excitation ? "03E6," : "03E8,";
    const size_t comma = command.find(',');
    std::vector<int> codes = Codes(comma == std::string::npos ? std::string() : command.substr(comma + 1), 8);
    const int flag = excitation ? m_excitationFilterSnapshot.taken : m_barrierFilterSnapshot.taken;
    const auto& snapshots = excitation ? m_excitationFilterSnapshot.slots : m_barrierFilterSnapshot.slots;
    for (int c : codes) {
        if (!flag || !IsCustom(c)) continue;
        std::string& slot = m_tables.At(table, c);
        const std::string& snapshot = snapshots[size_t(c - kFirstCustomSlot)];
        if (slot != snapshot) {
            const std::string lent = slot;
            // Mounting a custom code directly means the user's own entry, so a differing text in
            // the slot is replaced by the snapshot and uploaded before the mount command goes out.
            slot = snapshot;
            const HRESULT hr = UploadAndWrite(upload + std::to_string(c - 299), FirstField(snapshot), table);
            if (FAILED(hr)) {
                slot = lent;
                return hr;
            }
        }
        used[c - kFirstCustomSlot] = true;
    }
    const Range add = Additional(table);
    for (int& t : codes) {
        if (t < add.first || t >= add.first + add.count || t >= kFirstCustomSlot) continue;
        const std::string entry = m_tables.At(table, t);
        if (entry.find(',') == std::string::npos) continue;
        int match = 0;
        for (int s = kFirstCustomSlot; !match && s < kFirstComponentSlot; ++s)
            if (m_tables.At(table, s) == entry) match = s;
        if (match) {
            // Unlike a filter block, a reused wheel filter needs no upload, as it has no filter
            // codes to point at components.
            t = *SlotMap(table, t) = match;
            used[match - kFirstCustomSlot] = true;
            continue;
        }
        int lend = 0;
        for (int s = kFirstCustomSlot; !lend && s < kFirstComponentSlot; ++s)
            if (!used[s - kFirstCustomSlot] || FirstField(m_tables.At(table, s)) == "---------") lend = s;
        if (!lend) continue;
        const std::string previous = m_tables.At(table, lend);
        m_tables.At(table, lend) = entry;
        const HRESULT hr = UploadAndWrite(upload + std::to_string(lend - 299), FirstField(entry), table);
        if (FAILED(hr)) {
            m_tables.At(table, lend) = previous;
            return hr;
        }
        t = *SlotMap(table, t) = lend;
        used[lend - kFirstCustomSlot] = true;
    }
    command = name + "," + JoinCodes(codes);
    return S_OK;
}

// The reverse of the mount mapping: a custom slot that carries an additional block is reported
// under the block's own code. If slots 302 and 120 hold the same record, "302,1,1,1,1,1" becomes
// "120,1,1,1,1,1". Where several additional entries are equal, the lowest code wins.
void DatabaseMirror::MapFilterBlockCodes(std::string& reply)
{
    std::vector<int> codes = Codes(reply, 6);
    const Range add = Additional(kFilterBlocks);
    for (int& c : codes) {
        if (!IsCustom(c)) continue;
        const std::string& slot = m_tables.At(kFilterBlocks, c);
        if (slot.find(',') == std::string::npos) continue;
        // Finding the pair also renews the map, so the loan is known even if this run of the
        // server did not make it. The map must be set before c is overwritten, since c still holds
        // the custom slot there.
        for (int j = add.first; j < add.first + add.count && j < kFirstCustomSlot; ++j)
            if (m_tables.At(kFilterBlocks, j) == slot) {
                *SlotMap(kFilterBlocks, j) = c;
                c = j;
                break;
            }
    }
    reply = JoinCodes(codes);
}

// Does the same for a wheel's eight positions; a name other than 19A5 is taken as the barrier
// filter wheel.
void DatabaseMirror::MapFilterWheelCodes(std::string& reply, const std::string& name)
{
    const int table = name == "19A5" ? kExcitationFilters : kBarrierFilters;
    std::vector<int> codes = Codes(reply, 8);
    const Range add = Additional(table);
    for (int& c : codes) {
        if (!IsCustom(c)) continue;
        const std::string& slot = m_tables.At(table, c);
        if (slot.find(',') == std::string::npos) continue;
        for (int j = add.first; j < add.first + add.count && j < kFirstCustomSlot; ++j)
            if (m_tables.At(table, j) == slot) {
                *SlotMap(table, j) = c;
                c = j;
                break;
            }
    }
    reply = JoinCodes(codes);
}

// Returns 1 if a mounted additional block currently occupies the custom slot targetCode, else 0. A
// slot that a client mounted under its own custom code does not count, because only codes in the
// additional range are looked up.
int DatabaseMirror::chkIsFLCubeMount(int targetCode)
{
    char text[128];
    std::snprintf(text, sizeof text, "FeatureHost::chkIsFLCubeMount:lTargetCode%d\n", targetCode);
    OutputDebugStringA(text);
    const Range add = Additional(kFilterBlocks);
    auto mounted = [&](const char* code) {
        for (int c : ReadCodes(code, "1,1,1,1,1,1", 6))
            if (c >= add.first && c < add.first + add.count && c < kFirstCustomSlot) {
                const int lent = *SlotMap(kFilterBlocks, c);
                // Zero in the map means no loan, so it must never match, not even a target of 0.
                if (lent != 0 && lent == targetCode) return 1;
            }
        return 0;
    };
    int result = mounted("19A3");
    std::snprintf(text, sizeof text, "SendStringData m_19A3:%s NoChg:%d\n", m_link.Cached("19A3").c_str(), result);
    OutputDebugStringA(text);
    // The second cassette is read only if it is present and the first gave no match.
    if (!result && m_link.SecondCassette()) {
        result = mounted("19A4");
        std::snprintf(text, sizeof text, "SendStringData m_19A4:%s NoChg:%d\n", m_link.Cached("19A4").c_str(), result);
        OutputDebugStringA(text);
    }
    return result;
}

// Asks the same question for one wheel: 03E6 checks the excitation filters, any other name the
// barrier filters.
bool DatabaseMirror::IsCustomWheelFilterMounted(const std::string& name, int targetCode)
{
    const bool excitation = name == "03E6";
    const int table = excitation ? kExcitationFilters : kBarrierFilters;
    const Range add = Additional(table);
    bool result = false;
    for (int c : ReadCodes(excitation ? "19A5" : "19A6", "1,1,1,1,1,1,1,1", 8))
        if (c >= add.first && c < add.first + add.count && c < kFirstCustomSlot) {
            const int lent = *SlotMap(table, c);
            if (lent != 0 && lent == targetCode) result = true;
        }
    char text[128];
    std::snprintf(text, sizeof text, "SendStringData strCommand:%s NoChg:%d lTargetCode:%d\n", name.c_str(), int(result),
                  targetCode);
    OutputDebugStringA(text);
    return result;
}

// Returns true when the upload was dealt with here: component entries are stored in the mirror,
// and clearing a custom slot lent to a mounted filter only posts a notice. Otherwise it returns
// false and changes nothing.
bool DatabaseMirror::NotifyFilterWheelModified(const std::string& command, const std::string& argument)
{
    if (command.find(',') == std::string::npos) return false;
    // The entry number is checked before it becomes a slot: any number may come in.
    const int n = int(NumberAfterFirstComma(command, kp::text::NumberRule::Language));
    if (n < kFirstCustomSlot - 299) return false;
    // Entries from 11 on are component slots, so 14 means slot 313. The upper limit is checked by
    // StoreCustomDatabaseEntry, whose result is not passed on.
    if (n >= kFirstComponentSlot - 299) {
        StoreCustomDatabaseEntry(command, argument);
        return true;
    }
    const std::string name = command.substr(0, 4);
    // A single blank is the text that clears an entry. At this point n is 1 to 10, so the target
    // is a slot from 300 to 309.
    if (argument == " " && IsCustomWheelFilterMounted(name, n + 299)) {
        m_link.PostText(name == "03E6" ? "DEVICE VALUE: EXCITATIONFILTERWHEEL SETTING IS MODIFIED 1"
                                       : "DEVICE VALUE: BARRIERFILTERWHEEL SETTING IS MODIFIED 1");
        return true;
    }
    return false;
}

// While a mounted additional block occupies the slot, the written codes are dropped with S_OK and
// the table keeps its entry. Other writes, including those with an entry number out of range, go
// on to StoreCustomDatabaseEntry, which judges them.
HRESULT DatabaseMirror::OnFilterCodeWritten(const std::string& command, const std::string& argument)
{
    const int n = int(NumberAfterFirstComma(command, kp::text::NumberRule::Language));
    if (n >= 1 && n < kFirstComponentSlot - 299 && chkIsFLCubeMount(n + 299)) return S_OK;
    return StoreCustomDatabaseEntry(command, argument);
}

}  // namespace qxs::mirror
