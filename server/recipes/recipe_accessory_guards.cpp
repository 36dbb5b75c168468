/*
 * Compares accessory commands with the values kept for a recipe run, and holds back those whose
 * accessory is locked. Lock flags, kept values and turret targets live in the shared run and
 * engine state. LockAccessory sets the flags from "LOCK:"; while they hold, turret moves that are
 * refused leave their targets behind, and "UNLOCK" clears the flags and sends those moves. The
 * remaining functions match resume commands against kept accessory values and Z positions.
 */
#include "server/recipes/recipe_accessory_guards.h"

#include <cctype>
#include <cstdlib>

#include "platform/text/comma_fields.h"
#include "server/codec/packet_bytes.h"
#include "server/device/device_calls.h"
#include "server/recipes/recipe_context.h"
#include "server/recipes/recipe_device.h"

namespace qxs::recipe {

namespace {

// Device codes of the 15 lock flags, in the order of "LOCK:".
constexpr int kLockCodes[kLockFlags] = {0xA3, 0xA4, 0xA5, 0xA6, 0xBA, 0xAD, 0xAE, 0xAB,
                                        0xAC, 0xB0, 0xAF, 0xB1, 0xB2, 0xB3, 0xB4};

// Reads the third and fourth characters as hex: "21A3,2" gives 0xA3. A shorter command gives 0,
// which AccessoryArgument rejects.
int DeviceCodeByte(const std::string& command)
{
    if (command.size() < 4) return 0;
    return HexDigitValue(command[2]) * 16 + HexDigitValue(command[3]);
}

// The first argument; false when the text has nothing after its first comma.
bool FirstArgument(const std::string& command, int& value)
{
    const size_t comma = command.find(',');
    if (command.empty() || comma == std::string::npos || comma + 1 >= command.size()) return false;
    value = ParseNumber(command.c_str() + comma + 1);
    return true;
}

// False leaves the outputs unfit for use, since `value` may already be set when the code is
// refused. Callers index their tables by `code` only after true.
bool AccessoryArgument(const std::string& command, int& code, int& value)
{
    if (!FirstArgument(command, value)) return false;
    code = DeviceCodeByte(command);
    return code >= 0xA0 && code <= 0xBA;
}

// The lock flag index of the command's device code (its command code's last two characters).
int LockIndex(const std::string& command)
{
    // Without a comma the whole text is the code. Upper case makes "21a3,2" match "A3", which is
    // index 0.
    std::string code = command.substr(0, command.find(','));
    for (char& c : code) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (code.size() < 2) return -1;
    const std::string device = code.substr(code.size() - 2);
    for (int i = 0; i < kLockFlags; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", kLockCodes[i]);
        if (device == hex) return i;
    }
    return -1;
}

// Turret targets are single digits at position 6; anything else records nothing.
void RecordTurretTarget(RecipeEngineState& st, int index, const std::string& command)
{
    if (index > 3 || command.size() <= 5 || command[4] != ',') return;
    const char c = command[5];
    if (c < '0' || c > '9') return;
    // "21A4,3,0,0" has lock index 1, so entry 1 becomes 3. ApplyAccessoryLock sends it on
    // "UNLOCK".
    st.resumeTargets[size_t(index)] = c - '0';
}

}  // namespace

// Gives -1 for a command that names no accessory or has no argument, 255 when the run holds no
// value for it, 0 for a match and 1 for a difference.
int CompareRunAccessory(const RecipeRunState& recipe, const std::string& command)
{
    int code = 0, value = 0;
    if (!AccessoryArgument(command, code, value)) return -1;
    const int v = recipe.run[size_t(code)];
    if (v == kUnsetEntry) return 255;
    // These four codes match within one unit: a kept 1000 accepts 999 to 1001, and 1002 differs.
    // The subtraction is done in 64 bits, so distant values cannot overflow.
    if (code == 0xAB || code == 0xAC || code == 0xAD || code == 0xAE)
        return std::llabs(int64_t(v) - int64_t(value)) > 1 ? 1 : 0;
    return value == v ? 0 : 1;
}

// Matches exactly, with no tolerance. Unlike CompareRunAccessory, an entry without a value gives
// -1, the same answer as for a command that names no accessory.
int CompareResumeAccessory(const RecipeRunState& recipe, const std::string& command)
{
    int code = 0, value = 0;
    if (!AccessoryArgument(command, code, value)) return -1;
    const int v = recipe.resume[size_t(code)];
    if (value == v) return 0;
    return v == kUnsetEntry ? -1 : 1;
}

// More than a query: a locked turret move has its target recorded here, so calling it changes what
// "UNLOCK" sends later.
bool IsCommandRecipeLocked(const RecipeContext& ctx, const std::string& command)
{
    const RecipeRunState& recipe = ctx.run;
    if (recipe.running != 1 || command.empty()) return false;
    LogDevice(ctx.dev.slot, "SendStringData", "XXX--IsRecipeLocked[%d]", int(recipe.lockFlag));
    if (recipe.lockFlag == 0) return false;
    const int index = LockIndex(command);
    // Only a flag of 1 locks; the 2 that ApplyAccessoryLock stores for other values does not.
    if (index < 0 || recipe.lockFlags[size_t(index)] != 1) return false;
    RecordTurretTarget(ctx.engine, index, command);
    return true;
}

// Records under the same flag test as IsCommandRecipeLocked, but without asking whether a recipe
// runs or lockFlag is set.
void RecordResumeTarget(const RecipeContext& ctx, const std::string& command)
{
    if (command.empty()) return;
    const int index = LockIndex(command);
    if (index < 0 || index > 3 || ctx.run.lockFlags[size_t(index)] != 1) return;
    RecordTurretTarget(ctx.engine, index, command);
}

void ResetResumeAccessory(const RecipeDevice& dev, RecipeRunState& recipe)
{
    std::string flags;
    for (BYTE f : recipe.lockFlags) flags += std::to_string(int(f));
    LogDevice(dev.slot, "SendStringData", "LockAccessory: [%s]", flags.c_str());
    for (const std::string& text : recipe.resumeTexts) {
        // The first 14 characters are skipped and the rest is read as code and value: "163,2" sets
        // entry 163 (0xA3) to 2. Texts without that part change nothing but are still logged.
        if (text.size() > 14) {
            const std::string rest = text.substr(14);
            const size_t comma = rest.find(',');
            if (comma != std::string::npos) {
                const int code = ParseNumber(rest.c_str());
                // The range test keeps a code taken from text inside the table.
                if (code >= 0 && code <= 255) recipe.resume[size_t(code)] = ParseNumber(rest.c_str() + comma + 1);
            }
        }
        LogDevice(dev.slot, "SendByteData", "Resetting ResumeAccessory[%s]", text.c_str());
    }
}

// Looks for the command's Z among the kept positions, within one unit: for "21AB,500,1,0" an entry
// from 499 to 501 hits. A command with fewer than two commas gives 0.
int CheckResumeZStatus(const RecipeDevice& dev, const RecipeEngineState& st, const std::string& command)
{
    const size_t first = command.find(',');
    if (first == std::string::npos || command.find(',', first + 1) == std::string::npos) return 0;
    const int64_t z = ParseNumber(command.c_str() + first + 1);
    LogDevice(dev.slot, "CheckResumeZStatus", "Check ZPosition = %d", int(z));
    // The count is capped at the table's size, so a larger count cannot read past its end.
    const int count = std::min<int>(st.resumeZCount, kResumeZEntries);
    for (int i = 0; i < count; ++i) {
        const int64_t e = st.resumeZ[size_t(i)];
        if (e - 1 <= z && z <= e + 1) {
            LogDevice(dev.slot, "CheckResumeZStatus", "Check Z Hit counter = %d", i);
            return 1;
        }
    }
    return 0;
}

void ApplyAccessoryLock(const RecipeContext& ctx, const std::string& command)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    RecipeEngineState& st = ctx.engine;
    if (BeginsWith(command, "LOCK:")) {
        // A short list's last flag stands for the flags after it.
        const std::vector<std::string> flags = kp::text::FirstCommaFields(command.substr(5), kLockFlags);
        for (size_t i = 0; i < flags.size(); ++i) {
            const int value = ParseNumber(flags[i].c_str());
            recipe.lockFlags[i] = BYTE(value == 1 ? 1 : (value == 0 ? 0 : 2));
        }
        // Brings back the values that an earlier "UNLOCK" put aside; entries without a copy keep
        // what they have.
        for (size_t i = 0; i < recipe.run.size(); ++i)
            if (recipe.runCopy[i] != kUnsetEntry) recipe.run[i] = recipe.runCopy[i];
        for (auto& t : st.resumeTargets) t = -1;
    } else if (BeginsWith(command, "UNLOCK")) {
        // Cleared before the moves below go out, so IsCommandRecipeLocked no longer holds them
        // back.
        recipe.lockFlags.fill(0);
        for (size_t i = 0; i < recipe.run.size(); ++i) {
            // Unset entries are not copied, so a second "UNLOCK" in a row does not wipe the values
            // put aside by the first.
            if (recipe.run[i] != kUnsetEntry) recipe.runCopy[i] = recipe.run[i];
            recipe.run[i] = kUnsetEntry;
        }
            dev.overlap.SetOverlapped(1);
        static const char* const kTurretMoves[4] = {"21A3,%d,0,0", "21A4,%d,0,0", "21A5,%d,0,0", "21A6,%d,0,0"};
        for (int i = 0; i < 4; ++i) {
            const int target = st.resumeTargets[size_t(i)];
            // -1 means that no move was held back for this turret. A target of 2 at index 1 sends
            // "21A4,2,0,0".
            if (target == -1) continue;
            char move[32];
            std::snprintf(move, sizeof move, kTurretMoves[i], target);
            Send(dev.requests, move);
        }
        dev.overlap.SetOverlapped(0);
        // Forgotten once sent, so the next "UNLOCK" does not repeat the moves.
        for (auto& t : st.resumeTargets) t = -1;
    }
}

// The flags and moves are handled first; the mark that ResumeLoopStep tests is set only after the
// held turret moves were sent.
void LockAccessory(const RecipeContext& ctx, const std::string& command)
{
    ApplyAccessoryLock(ctx, command);
    LogDevice(ctx.dev.slot, "SendByteData", "LockAccessory[%s]", command.c_str());
    if (BeginsWith(command, "UNLOCK")) {
        ctx.run.resumeTexts[0].clear();
        ctx.run.resumeTexts[1].clear();
        ctx.run.accessoriesUnlocked = 1;  // stops the resume loop
    } else {
        // Whatever does not begin with "UNLOCK" clears the mark, even a text that
        // ApplyAccessoryLock ignores.
        ctx.run.accessoriesUnlocked = 0;
    }
}

}  // namespace qxs::recipe
