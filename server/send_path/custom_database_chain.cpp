/*
 * Handles writes to the custom database before they go out, keeping the server's mirror in step.
 * RunCustomDatabaseChain first refuses entry numbers out of range, then picks a branch by command
 * name. A handled outcome ends the chain with its result; an empty one leaves the command, perhaps
 * with a changed argument, to go on.
 */
#include "server/send_path/custom_database_chain.h"

#include "server/send_path/send_path_device.h"
#include "framework/errors/error_codes.h"
#include "server/device/device_calls.h"
#include "server/mirror/custom_database.h"
#include "server/send_path/objective_commands.h"

namespace qxs {

namespace {

// The first member marks the command as dealt with, even when `result` is an error.
ChainOutcome Handled(HRESULT result) { return ChainOutcome{true, result}; }

// The controller keeps ten custom entries of each kind; excitation and barrier filters and
// dichroic mirrors have ten more in the mirror alone (the components of lent filter blocks).
constexpr int64_t kCustomEntries = 10;
constexpr int64_t kComponentEntries = 20;

struct EntryRange {
    const char* name;
    int64_t last;
};
// A name missing from this table gets no range check at all.
constexpr EntryRange kEntryRanges[] = {{"03E0", kCustomEntries},    {"03E4", kCustomEntries},
                                       {"03E6", kComponentEntries}, {"03E8", kComponentEntries},
                                       {"cFLC", kCustomEntries},    {"cDMS", kComponentEntries}};

// An entry number that names no entry: the number becomes a slot, so it is refused before.
bool EntryOutOfRange(const std::string& command)
{
    // Without a comma there is no entry number to judge, so the command passes.
    if (command.find(',') == std::string::npos) return false;
    for (const EntryRange& r : kEntryRanges) {
        if (!BeginsWith(command, r.name)) continue;
        const int64_t n = NumberAfterFirstComma(command);
        // Entries count from 1: "03E0,11" is refused, while "03E6,11" is accepted.
        return n < 1 || n > r.last;
    }
    return false;
}

// The last character of the argument chooses the path: '1' stores the record in the mirror, '0'
// converts it, and anything else passes through unchanged.
ChainOutcome CustomObjectiveRecord(const SendPathDevice& dev, std::string& command, std::string& argument,
                                   std::string& cached19A0)
{
    const char last = argument.empty() ? '\0' : argument.back();
    if (last == '1') {
        // An upload absorbed here ends the call before the entry is stored.
        if (mirror::AbsorbsObjectiveUpload(dev.mirror, command)) return Handled(S_OK);
        mirror::StoreCustomDatabaseEntry(dev.mirror, command, argument);
        // A true result is the one case on this path where the command still goes on.
        if (ClearEmptiedObjective(cached19A0, command, argument)) return {};
        return Handled(S_OK);
    }
    if (last == '0') {
        // A record and its digit: without a comma there is no record to convert.
        const size_t digit = argument.rfind(',');
        if (digit == std::string::npos) return Handled(Internal(QXS_ERROR_INVALIDARG));
        // Cuts the digit together with its comma: "A,B,0" becomes "A,B".
        argument.erase(digit);
        HRESULT hr = S_OK;
        const int r = mirror::ConvertObjectiveSetting(dev.mirror, command, argument, &hr);
        // The failure code is tested before `r`, so a failed conversion never reaches the cases
        // below.
        if (FAILED(hr)) return Handled(hr);
        if (r == 1 || r == 2) return Handled(S_OK);
        // Result 0 sends a blank record in place of the client's argument.
        if (r == 0) argument = " ,0,0,0,0,0.00,0";
    }
    return {};
}

}  // namespace

// True only when a mounted filter block's entry has been emptied, that is, written with a single
// space. Clients are then told, and the caller ends the chain.
bool OnFilterBlockEntryWritten(const SendPathDevice& dev, const std::string& command, const std::string& argument)
{
    const int64_t n = NumberAfterFirstComma(command);
    // The range is tested again because a command without a comma gets past EntryOutOfRange.
    if (argument != " " || n < 1 || n > kCustomEntries) return false;
    // Entries 1 to 10 correspond to blocks 300 to 309.
    if (mirror::IsFilterBlockMounted(dev.mirror, int(n) + 299) != 1) return false;
    dev.posts.PostText("DEVICE VALUE: FILTERBLOCKCASSETTE1 SETTING IS MODIFIED 1");
    return true;
}

ChainOutcome RunCustomDatabaseChain(const SendPathDevice& dev, std::string& command, std::string& argument,
                                    std::string& cached19A0)
{
    if (EntryOutOfRange(command)) return Handled(Internal(QXS_ERROR_INVALIDARG));
    if (BeginsWith(command, "03E0")) return CustomObjectiveRecord(dev, command, argument, cached19A0);
    if (BeginsWith(command, "03E4")) return OnFilterBlockEntryWritten(dev, command, argument) ? Handled(S_OK) : ChainOutcome{};
    if (BeginsWith(command, "03E6") || BeginsWith(command, "03E8"))
        return mirror::NotifyFilterWheelModified(dev.mirror, command, argument) ? Handled(S_OK) : ChainOutcome{};
    // This branch and "cDMS" end the chain whatever the mirror returns, so neither command goes
    // further.
    if (BeginsWith(command, "cFLC")) {
        return Handled(mirror::OnFilterCodeWritten(dev.mirror, command, argument));
    }
    if (BeginsWith(command, "cDMS")) return Handled(mirror::StoreCustomDatabaseEntry(dev.mirror, command, argument));
    return {};
}

}  // namespace qxs
