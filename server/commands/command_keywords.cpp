/*
 * Classifies command texts by their first matching keyword and works out status flags from single
 * bits. The matchers are case-sensitive and keep no state, and the order of their tests decides
 * when a text holds several keywords.
 */
#include "server/commands/command_keywords.h"

#include "server/commands/command_text.h"

namespace qxs {

GetStringKeyword MatchGetString(std::string_view c)
{
    if (BeginsWith(c, "0500_")) return GetStringKeyword::Dedicated;
    if (BeginsWith(c, "STATUS_ALL")) return GetStringKeyword::StatusAll;
    if (BeginsWith(c, "AOM") || BeginsWith(c, "LASER")) return GetStringKeyword::FeatureText;
    return GetStringKeyword::None;
}

GetLongKeyword MatchGetLong(std::string_view c)
{
    // The keyword may stand anywhere, so a text with both "STS:" and "RECIPE:" is a StatusFlag.
    if (Contains(c, "Global\\KavroQxSClientCheck")) return GetLongKeyword::ClientCheck;
    if (Contains(c, "DynamicConnect:ControllerType")) return GetLongKeyword::ControllerType;
    if (Contains(c, "STS:")) return GetLongKeyword::StatusFlag;
    if (Contains(c, "STL:")) return GetLongKeyword::StatusField;
    if (Contains(c, "RECIPE:")) return GetLongKeyword::Recipe;
    if (Contains(c, "LYRA_ALL_STATUS:")) return GetLongKeyword::LyraAllStatus;
    return GetLongKeyword::None;
}

SendLongKeyword MatchSendLong(std::string_view c)
{
    if (Contains(c, "Global\\KavroQxSClientCheck")) return SendLongKeyword::ClientCheck;
    if (Contains(c, "RecipeWinHandle")) return SendLongKeyword::RecipeWinHandle;
    if (Contains(c, "RecipeWinMsgID")) return SendLongKeyword::RecipeWinMsgID;
    if (Contains(c, "AddEventWndHandle")) return SendLongKeyword::AddEventWndHandle;
    if (Contains(c, "RemoveEventWndHandle")) return SendLongKeyword::RemoveEventWndHandle;
    if (Contains(c, "RecipeMode")) return SendLongKeyword::RecipeMode;
    // From here the keyword must open the text; one that also contains "RecipeMode" has already
    // been taken above.
    if (BeginsWith(c, "RecipeRelativeZ_Line")) return SendLongKeyword::RecipeRelativeZLine;
    if (BeginsWith(c, "RecipeLyra_Check_Line")) return SendLongKeyword::RecipeLyraCheckLine;
    return SendLongKeyword::None;
}

// The byte number picks the rule, and the selector matters only for some bytes. A selector without
// a rule returns false for bytes 21, 27 and 31, but is ignored for the others, apart from 7 for
// bytes 18 and 20.
bool StatusFlag(int byte, int selector, int v, int* flag)
{
    auto bit = [v](int n) { return (v >> n) & 1; };
    int f = 0;
    switch (byte) {
    case 5: f = bit(6); break;
    case 6:
    case 16:
    case 17:
    case 19: f = bit(7); break;
    case 18:
    // Selector 7 reads bit 1 inverted: 0x02 gives 0 and 0x00 gives 1.
    case 20: f = selector == 7 ? !bit(1) : bit(7); break;
    case 21:
        if (selector == 1) f = bit(1);
        else if (selector == 2) f = !bit(2) && !bit(3);
        else return false;
        break;
    case 22:
    case 23:
    case 28: f = bit(5); break;
    case 27:
        if (selector == 1) f = !bit(1);
        else if (selector == 2) f = !bit(2);
        else if (selector == 3) f = bit(3);
        else return false;
        break;
    case 30: f = bit(4); break;
    case 31:
        if (selector == 1) f = bit(0);
        else if (selector == 2) f = bit(4);
        else return false;
        break;
    default: return false;
    }
    // Reached only when a rule applied, so `flag` keeps its old value on false. It may be null
    // when only the existence of a rule matters.
    if (flag) *flag = f ? 1 : 0;
    return true;
}

}  // namespace qxs
