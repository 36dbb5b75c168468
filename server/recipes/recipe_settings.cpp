/*
 * Takes the recipe settings that clients send as text and stores them in RecipeRunState and
 * RecipeSendMarks, where the send gates find them later. SetRecipeSetting tries the prefixes in
 * turn and returns true for a recognised one even when its index is unusable, so a bad setting
 * also ends there. The remaining functions switch the Lambda-Z mode, pass recipe lines to the
 * engine and stop the restart loop.
 */
#include "server/recipes/recipe_settings.h"

#include <cstring>

#include "platform/base/debug.h"
#include "server/device/device_calls.h"
#include "server/recipes/recipe_context.h"
#include "server/recipes/recipe_device.h"
#include "server/recipes/recipe_engine.h"

namespace qxs {

namespace {

// Index and value of "<index>,<value>"; false when the index is outside the tables.
bool IndexAndValue(const std::string& rest, int& index, int& value)
{
    // "12,1" gives index 12 and value 1. The index stays 64 bits wide until the range test, since
    // 4294967297 cut to an int would pass as 1. `value` is written even when the result is false.
    const int64_t i = ParseInt64(rest.c_str());
    value = ToInt(NumberAfterFirstComma(rest));
    if (i < 0 || i > 255) return false;
    index = int(i);
    return true;
}

}  // namespace

bool SetRecipeSetting(const RecipeContext& ctx, const std::string& command)
{
    const RecipeDevice& dev = ctx.dev;
    RecipeRunState& recipe = ctx.run;
    RecipeSendMarks& state = ctx.marks;
    int index = 0, value = 0;
    if (BeginsWith(command, "RECIPE RUN:")) {
        OutputDebugStringA("QxRecipe::[Setting] Run Accessory");
        // The tables are cleared only once the index is known to be good, so a bad command leaves
        // the old trigger in force. Afterwards run[index] is the one entry set.
        if (IndexAndValue(command.substr(std::strlen("RECIPE RUN:")), index, value)) {
            recipe.run.fill(kUnsetEntry);
            recipe.runCopy.fill(kUnsetEntry);
            recipe.run[size_t(index)] = value;
        }
        LogDevice(dev.slot, "SendByteData", "RoundAccessory[%s]", command.c_str());
        return true;
    }
    if (BeginsWith(command, "RECIPE RESUME:")) {
        // The first text fills slot 0; each later one replaces slot 1. The text is kept even when
        // the index is out of range.
        OutputDebugStringA("QxRecipe::[Setting] Resume Accessory");
        (recipe.resumeTexts[0].empty() ? recipe.resumeTexts[0] : recipe.resumeTexts[1]) = command;
        // Unlike RUN, nothing is cleared here, so several RESUME commands add up in the table.
        if (IndexAndValue(command.substr(std::strlen("RECIPE RESUME:")), index, value))
            recipe.resume[size_t(index)] = value;
        LogDevice(dev.slot, "SendByteData", "ResumeAccessory[%s]", command.c_str());
        return true;
    }
    if (BeginsWith(command, "RECIPE SHUTTER MODE:")) {
        // Only the last character counts: a command ending in "12" gives mode 2.
        state.zSeriesShutterMode = command.empty() ? 0 : ToInt(ParseInt64(command.c_str() + command.size() - 1));
        LogDevice(dev.slot, "SendByteData", "ShutterModeOfZSeries[%s]", command.c_str());
        return true;
    }
    static const char kRelZ[] = "RECIPE: SET Piezo-RelZ:";
    if (BeginsWith(command, kRelZ)) {
        // sizeof includes the closing null, hence the minus one. After the prefix come a digit,
        // one separator and the text, so "1,50" stores "50". Any digit but '1' empties the text,
        // which makes PreparePiezoRelative return at once.
        const size_t at = sizeof kRelZ - 1;
        if (command.size() > at && command[at] == '1')
            state.piezoRelativeZ = command.size() > at + 2 ? command.substr(at + 2) : std::string();
        else
            state.piezoRelativeZ.clear();
        LogDevice(dev.slot, "SendString", "[%s] ---  (command=%s)", command.c_str(), state.piezoRelativeZ.c_str());
        return true;
    }
    static const char kHome[] = "RECIPE: SET Piezo-Home:";
    if (BeginsWith(command, kHome)) {
        // A negative value switches off the home move in PreparePiezoHome.
        state.piezoHome = ToInt(ParseInt64(command.c_str() + sizeof kHome - 1));
        LogDevice(dev.slot, "SendString", "[%s] --- (HomePosition=%d)", command.c_str(), state.piezoHome);
        return true;
    }
    return false;
}

void SetLambdaZMode(const RecipeDevice& dev, RecipeRunState& recipe, const std::string& command)
{
    recipe.lambdaZMode = !command.empty() && command.back() == '1' ? 1 : 0;
    LogDevice(dev.slot, "SendString", "[%s] -- %d (TRUE=%d)", command.c_str(), recipe.lambdaZMode.load(), 1);
}

void OnRecipeData(const RecipeContext& ctx, const std::string& command)
{
    if (BeginsWith(command, "04EA") || BeginsWith(command, "04ea")) recipe::SetRecipeData(ctx, command);
}

void OnRecipeAbortReceived(RecipeRunState& recipe, const std::string& command)
{
    // The flag also closes CheckResumeTrigger, so later commands are no longer diverted into the
    // resume loop.
    if (BeginsWith(command, "26EB")) recipe.resumeStop = 1;
}

}  // namespace qxs
