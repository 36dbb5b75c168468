// The server's own words in the text command language: the pseudo-commands of each IDevice
// method and the rule each is recognised by, and the flag table of the "STS:" status requests.
// A text that matches no keyword of its method is a controller command.
#pragma once

#include <string_view>

namespace qxs {

// GetStringData (begins with), in order: the dedicated words ("0500_"), the status page, and the
// words a feature answers with a text of its own ("AOM", "LASER").
enum class GetStringKeyword { Dedicated, StatusAll, FeatureText, None };
GetStringKeyword MatchGetString(std::string_view command);

// GetLongData (contains), in order.
enum class GetLongKeyword { ClientCheck, ControllerType, StatusFlag, StatusField, Recipe, LyraAllStatus, None };
GetLongKeyword MatchGetLong(std::string_view command);

// SendLongData: the first six contain, the last two begin with; in order.
enum class SendLongKeyword {
    ClientCheck,
    RecipeWinHandle,
    RecipeWinMsgID,
    AddEventWndHandle,
    RemoveEventWndHandle,
    RecipeMode,
    RecipeRelativeZLine,
    RecipeLyraCheckLine,
    None
};
SendLongKeyword MatchSendLong(std::string_view command);

// GetStatusData's own keyword (contains); everything else goes through GetLongData.
inline constexpr std::string_view kOverlapKeyword = "OVERLAP";

// SendStringData's keywords (begins with); the feature each belongs to tests it at its stage of
// the send path.
namespace send_keyword {
inline constexpr std::string_view kDedicated = "0500_";
inline constexpr std::string_view kLyraOn = "LYRA_ON";
inline constexpr std::string_view kDebug = "DEBUG:";
inline constexpr std::string_view kLock = "LOCK:";
inline constexpr std::string_view kUnlock = "UNLOCK";
inline constexpr std::string_view kRecipeLambdaZ = "RECIPE: SET Lambda-Z";
inline constexpr std::string_view kRecipeAbort = "26EB";
inline constexpr std::string_view kRecipeResume = "26EF";
inline constexpr std::string_view kAom = "AOM";
inline constexpr std::string_view kLaser = "LASER";
inline constexpr std::string_view kRecipeShutter = "04EB";
inline constexpr std::string_view kPiezoMounted = "11AC";
}  // namespace send_keyword

// The flag of an "STS:" request for byte `byte` under `selector`, from the byte's value `v`;
// false where the table gives no value.
bool StatusFlag(int byte, int selector, int v, int* flag);

}  // namespace qxs
