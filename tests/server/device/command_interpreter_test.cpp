// The command interpreter through IDevice: which texts are the server's own words for each
// method, the status requests, the number conversions, the controller type and the refusals.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "framework/errors/error_codes.h"
#include "platform/kernel/kernel.h"
#include "server/recipes/recipe_window.h"
#include "server/focus/focus_hold_feature.h"
#include "server/recipes/recipe_window.h"
#include "server/commands/command_keywords.h"
#include "server/recipes/recipe_window.h"
#include "server/recipes/recipe_feature.h"
#include "tests/server/device/device_core_access.h"
#include "tests/server/device/feature_state.h"
#include "tests/server/device/interpreter_fixture.h"

namespace {

using qxs::CKavroQxDevice;

// Sends texts through the string, long and status methods of IDevice and checks whether the server
// handles each itself or builds a packet for the controller. Tests on the simulator compare the
// packet count before and after a call and read the hooks' record of calls; tests on the scripted
// controller set replies in answers_ by command code and look at the value that comes back. The
// rows of a table run in order on one device, so feature state set by one row is still there for
// the next and for the checks after the loop.
class Interpreter : public InterpreterTest {};

// One text and where it must go. A text can have neither a hook call nor a packet: the interpreter
// then deals with it alone, as with "STATUS_ALL".
struct KeywordRow {
    const char* command;
    const char* argument;
    const char* call;  // what the hooks saw, "" for nothing
    bool sent;         // whether a packet was built for the controller
};

// Names the row in a failure message, since all rows share the same checks.
std::string Row(const KeywordRow& r) { return std::string("command \"") + r.command + "\""; }

// A keyword counts only at the start of the text and in its exact case: "STATUS_ALL" stays in the
// server, while "Status_All" and "x0500_LYRA_DM" become packets.
TEST_F(Interpreter, GetStringDataKeywordsBeginTheTextInTheirOwnCase)
{
    CKavroQxDevice& d = Simulator();
    d.SetReadCallBudget(2000);
    const KeywordRow rows[] = {
        {"0500_LYRA_DM", "", "dedicated-get:0500_LYRA_DM", false},
        {"x0500_LYRA_DM", "", "", true},
        {"STATUS_ALL", "", "", false},
        {"Status_All", "", "", true},
        {"AOM_DEVT", "", "aom-get:AOM_DEVT", false},
        {"aom_devt", "", "", true},
        {"LASER_NAME", "", "laser-get:LASER_NAME", false},
        {"0500_LASER", "", "dedicated-get:0500_LASER", false},  // the first match wins
        {"09E0,1", "", "local:09E0,1", false},
        {"28A0", "", "", true},
    };
    for (const KeywordRow& r : rows) {
        hooks_.calls.clear();
        // The packet count runs on through the whole table, so only its change across this one
        // call tells whether the row was sent.
        const int before = Sent(d);
        std::string reply;
        // The result is left unchecked because the row is about the route of the text, not about
        // whether the request succeeds.
        GetString(d, r.command, &reply);
        EXPECT_EQ(Sent(d) != before, r.sent) << Row(r);
        // An empty call text must become an empty list; without the test of its first character
        // the row would expect one call with an empty name.
        EXPECT_EQ(hooks_.calls, *r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{}) << Row(r);
    }
    // A local command's reply text comes from the hook and reaches the caller unchanged.
    std::string local;
    EXPECT_EQ(S_OK, GetString(d, "09E0,7", &local));
    EXPECT_EQ(local, "local");
}

// Here a keyword may have text before it, as in "xx STS:01-31", but its case still counts. A text
// holding two keywords goes to the one that is tested first.
TEST_F(Interpreter, GetLongDataKeywordsMayStandAnywhere)
{
    CKavroQxDevice& d = Simulator();
    d.SetReadCallBudget(2000);
    struct Case {
        const char* command;
        bool sent;
        const char* call;
    } rows[] = {
        {"Global\\KavroQxSClientCheck-12_34", false, ""},
        {"xx STS:01-31", false, ""},
        {"sts:01-31", true, ""},  // not a status request: the controller gets it
        {"my STL:06", false, ""},
        {"RECIPE:", false, ""},
        {"RECIPE: LYRA_ALL_STATUS:", false, ""},  // the first match wins
        {"0500_ZDRIVE_KEEP_POS", false, "dedicated-get:0500_ZDRIVE_KEEP_POS"},
        {"28A0", true, ""},
    };
    for (const Case& r : rows) {
        hooks_.calls.clear();
        const int before = Sent(d);
        LONG value = 0;
        GetLong(d, r.command, &value);
        EXPECT_EQ(Sent(d) != before, r.sent) << r.command;
        EXPECT_EQ(hooks_.calls, *r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{}) << r.command;
    }
    // The word holds 5 in bits 8 to 15 and 1 in the low byte.
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).focusHoldAllStatus, 0x501);  // "LYRA_ALL_STATUS:" was never taken
    // Starting from -5 shows that the 0 is written by the call and not left over.
    LONG value = -5;
    EXPECT_EQ(S_OK, GetLong(d, "Global\\KavroQxSClientCheck-12_34", &value));
    EXPECT_EQ(value, 0);  // nothing is watched until the server program watches clients
}

// Two ways of matching meet in this method: "RecipeMode" is found in the middle of a text, while
// "RecipeRelativeZ_Line" must begin it.
TEST_F(Interpreter, SendLongDataKeywordsContainOrBeginTheText)
{
    CKavroQxDevice& d = Simulator();
    d.SetReadCallBudget(2000);
    const int before = Sent(d);
    EXPECT_EQ(S_OK, SendLong(d, "RecipeWinMsgID RecipeMode", 1234));  // the first match wins
    EXPECT_EQ(qxs::RecipeWindowMessage(), 1234u);
    // The text also contains "RecipeMode", so a mode still at 0 proves that the second keyword was
    // not applied as well.
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).mode, 0);
    EXPECT_EQ(S_OK, SendLong(d, "set RecipeMode now", 2));
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).mode, 2);
    EXPECT_EQ(S_OK, SendLong(d, "RecipeRelativeZ_Line", 17));
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).relativeZLine, 17);
    EXPECT_EQ(S_OK, SendLong(d, "RecipeLyra_Check_Line", 5));
    // Each check line is appended to a list rather than replacing one value, so the first call
    // gives a count of 1 with 5 at index 0.
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).focusCheckLineCount, 1);
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).focusCheckLines[0], 5);
    EXPECT_EQ(Sent(d), before);
    // With a prefix the begins-with keyword is not one: the text goes to the controller.
    SendLong(d, "xRecipeRelativeZ_Line", 99);
    // The line stays at 17 and does not become 99, and exactly one packet more is counted.
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).relativeZLine, 17);
    EXPECT_EQ(Sent(d), before + 1);
}

TEST_F(Interpreter, SendStringDataKeywordsBeginTheText)
{
    CKavroQxDevice& d = Simulator();
    d.SetReadCallBudget(2000);
    // "UNLOCK" comes after the "LOCK:" row, so the table leaves the accessories unlocked for the
    // checks that follow it.
    const KeywordRow rows[] = {
        {"DEBUG:hello", "", "", false},
        {"debug:hello", "", "", true},
        {"xDEBUG:hello", "", "", true},
        {"LYRA_ON", "2", "", false},
        {"LOCK:000000000000000", "", "", false},
        {"UNLOCK", "", "", false},
        {"0500_TURRET_TORQUE", "", "dedicated-set:0500_TURRET_TORQUE", false},
        {"AOM_PDEV", "", "aom-send:AOM_PDEV", false},
        {"LASER_CON", "", "laser-send:LASER_CON", false},
        {"RECIPE: SET Lambda-Z1", "", "", false},
        {"28A0", "", "", true},
    };
    for (const KeywordRow& r : rows) {
        hooks_.calls.clear();
        const int before = Sent(d);
        SendString(d, r.command, r.argument);
        EXPECT_EQ(Sent(d) != before, r.sent) << Row(r);
        EXPECT_EQ(hooks_.calls, *r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{}) << Row(r);
    }
    // These values were left by two rows of the table: "LYRA_ON" took its mode from the argument
    // "2", and "RECIPE: SET Lambda-Z1" took its mode from the digit that ends the command.
    EXPECT_EQ(FeatureState<qxs::FocusHoldFeature>(d).mode, 2);
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).lambdaZMode, 1);
    // "LOCK:" and "UNLOCK" are the recipes' accessory lock: a lock is in force between them.
    SendString(d, "LOCK:1", "");
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).accessoriesUnlocked, 0);
    // The single digit of "LOCK:1" lands in flag 14. "UNLOCK" must both clear that flag and set
    // accessoriesUnlocked again.
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).lockFlags[14], 1);
    SendString(d, "UNLOCK", "");
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).accessoriesUnlocked, 1);
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).lockFlags[14], 0);
}

TEST_F(Interpreter, StatusAllGivesTheLastPageAsHex)
{
    CKavroQxDevice& d = Simulator();
    // The simulator hands out pages once its state has changed.
    ASSERT_EQ(S_OK, SendString(d, "21A0", "3,0,0"));
    std::string text;
    // The request fails until a page has arrived, so it is repeated until it succeeds or the time
    // runs out.
    ASSERT_TRUE(PumpUntil([&] { return GetString(d, "STATUS_ALL", &text) == S_OK; }, 30000));
    // The text is 14 characters of prefix, 10 digits, a blank and 128 hex digits, two for each of
    // the page's 64 bytes: 153 in all. This is an ASSERT because the checks below index into the
    // text at these fixed places.
    ASSERT_EQ(text.size(), 14u + 10 + 1 + 128) << text;
    EXPECT_EQ(text.substr(0, 14), "STATUS UPDATE ");
    for (size_t i = 14; i < 24; ++i) EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
    EXPECT_EQ(text[24], ' ');
    // The page's first byte is 0x40, so the hex part begins with "40".
    EXPECT_EQ(text.substr(25, 2), "40");
    // The hex letters must be upper case. The cast is needed because isxdigit is undefined for a
    // negative char.
    for (size_t i = 25; i < text.size(); ++i) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::islower(text[i]));
}

// Status bytes come from two sources: most from the page the controller sends, but bytes 17 to 20
// from the replies to four status codes. The page holds zeros there, so a 1 for "STS:00-17" can
// only come from the "29AF" reply.
TEST_F(Interpreter, StatusFlagsFromThePageAndFromTheStatusCodeImages)
{
    answers_["29AF"] = Fields29(0, 1, 0, 0);  // byte 17 = 0x80
    answers_["29AB"] = Fields29(0, 0, 0, 2);  // byte 18 = 0x02
    answers_["29AD"] = Fields29(0, 1, 0, 1);  // byte 19 = 0x80
    answers_["29AE"] = Fields29(0, 1, 0, 0);  // byte 20 stays 0
    CKavroQxDevice& d = Scripted();
    // The page starts out all zero, so a byte not set below, such as 23 or 28, reads as false.
    kp::usb::Page page{};
    page[0] = 0x40;
    page[5] = 0x40;
    page[6] = 0x80;
    page[16] = 0x81;
    page[17] = page[18] = page[19] = page[20] = 0x00;  // never read from the page
    page[21] = 0x02;
    page[22] = 0x20;
    page[27] = 0x08;
    page[30] = 0x10;
    page[31] = 0x11;
    page[40] = 0xFF;
    fake_->QueueStatus(usbDev_, page);

    // A flag is 0 or 1, so 77 can only survive when the request wrote nothing.
    constexpr LONG kKeeps = 77;
    // The number after the dash is the byte, and the one before it selects a test within that
    // byte: for byte 21, 01 and 02 give a value while 03 gives none. "STS:16" and "STS:30" name
    // the byte alone. Byte 40 gives no value although the page has 0xFF there.
    struct Case {
        const char* command;
        LONG expected;
    } rows[] = {
        {"STS:00-05", 1}, {"STS:00-06", 1}, {"STS:16", 1}, {"STS:00-17", 1}, {"STS:07-18", 0}, {"STS:01-18", 0},
        {"STS:00-19", 1}, {"STS:07-20", 1}, {"STS:01-20", 0}, {"STS:01-21", 1}, {"STS:02-21", 1},
        {"STS:03-21", kKeeps}, {"STS:00-22", 1}, {"STS:00-23", 0}, {"STS:01-27", 1}, {"STS:02-27", 1},
        {"STS:03-27", 1}, {"STS:04-27", kKeeps}, {"STS:00-28", 0}, {"STS:30", 1}, {"STS:01-31", 1},
        {"STS:02-31", 1}, {"STS:05-31", kKeeps}, {"STS:00-40", kKeeps},
    };
    for (const Case& r : rows) {
        LONG value = kKeeps;
        // The call succeeds even when there is no value, so a caller can tell only by the variable
        // it passed in being unchanged.
        EXPECT_EQ(S_OK, GetLong(d, r.command, &value)) << r.command;
        EXPECT_EQ(value, r.expected) << r.command;
    }
    // A no-value byte keeps a caller's StatusUnknown; a value still maps to true or false.
    Text cookie(""), noValue("STS:00-40"), flag("STS:01-31");
    EnumStatus status = StatusUnknown;
    EXPECT_EQ(S_OK, Itf(d)->GetStatusData(cookie, noValue, &status));
    EXPECT_EQ(status, StatusUnknown);
    status = StatusUnknown;
    EXPECT_EQ(S_OK, Itf(d)->GetStatusData(cookie, flag, &status));
    EXPECT_EQ(status, StatusTrue);
}

TEST_F(Interpreter, LongValuesFromRepliesAndLocalCounts)
{
    // The long value is the reply's first field. 400000 does not fit in 16 bits, so it also shows
    // that the full width is kept.
    answers_["29AB"] = Fields29(400000, 1, 1, 1);
    answers_["29B0"] = Fields29(2, 0, 0, 1);
    CKavroQxDevice& d = Scripted();
    LONG value = 0;
    EXPECT_EQ(S_OK, GetLong(d, "29AB", &value));
    EXPECT_EQ(value, 400000);

    // A failed read gives -1.
    EXPECT_NE(S_OK, GetLong(d, "09E5", &value));
    // "09E5" has no scripted reply. The variable still held 400000, so the failure overwrites it
    // and does not leave the old value.
    EXPECT_EQ(value, -1);

    // The hold's status is the second field of "29B0": 4 to 6 go to bits 8 to 15, others to the low byte.
    answers_["29B0"] = Fields29(1, 4, 0, 1);
    EXPECT_EQ(S_OK, GetLong(d, "LYRA_ALL_STATUS:", &value));
    // Status 4 belongs in the upper byte: 4 shifted left by 8 is 0x400, and the low byte keeps its
    // 1.
    EXPECT_EQ(value, 0x401);
    answers_["29B0"] = Fields29(1, 2, 0, 1);
    EXPECT_EQ(S_OK, GetLong(d, "LYRA_ALL_STATUS:", &value));
    // The word is kept between calls: status 2 replaces only the low byte, and the 4 from the call
    // before stays, giving 0x402.
    EXPECT_EQ(value, 0x402);
    // Makes the first field 2 again, since the status request below reads that field and not the
    // second.
    answers_["29B0"] = Fields29(2, 0, 0, 1);

    // A controller reply of 2 is no status.
    Text cookie(""), c("29B0");
    // Starting from StatusFalse shows that StatusUnknown is written here, unlike the no-value
    // status bytes, which leave the caller's variable alone.
    EnumStatus status = StatusFalse;
    EXPECT_EQ(S_OK, Itf(d)->GetStatusData(cookie, c, &status));
    EXPECT_EQ(status, StatusUnknown);
}

// The status byte is a field of the word: a status past it keeps only its low byte, and the
// on-status in bits 8 to 15 stays (adding it would carry into them), as the waits pack it.
TEST_F(Interpreter, LyraAllStatusKeepsTheOnStatusByteWhateverTheOffStatus)
{
    CKavroQxDevice& d = Scripted();
    LONG value = 0;
    answers_["29B0"] = Fields29(1, 5, 0, 1);
    EXPECT_EQ(S_OK, GetLong(d, "LYRA_ALL_STATUS:", &value));
    // Status 5 goes to bits 8 to 15, 0x500, beside a low byte of 1.
    EXPECT_EQ(value, 0x501);
    answers_["29B0"] = Fields29(1, 0x102, 0, 1);
    EXPECT_EQ(S_OK, GetLong(d, "LYRA_ALL_STATUS:", &value));
    // 0x102 is outside 4 to 6, so it goes to the low byte cut down to 0x02, and the 0x500 stays.
    // Adding it whole would give 0x602 and turn the on-status 5 into 6.
    EXPECT_EQ(value, 0x502);
}

TEST_F(Interpreter, ControllerTypeOpensAClosedDeviceOnlyForTheQuery)
{
    const char kVersion[] = {'V', '1', '.', '0', '0', 0};
    // The size includes the closing zero, so the reply is six bytes long.
    const std::vector<BYTE> version(kVersion, kVersion + sizeof kVersion);
    // The type follows from which codes the controller answers: "0811" is common to types 1 and 2,
    // and "0821" or "0841" decides between them. "29AA" alone gives 6, and no answer at all gives
    // -1.
    struct Case {
        std::vector<const char*> answering;
        LONG type;
    } rows[] = {
        {{"0811", "0841"}, 2},
        {{"29AA"}, 6},
        {{"0811", "0821"}, 1},
        {{}, -1},
    };
    CKavroQxDevice& d = Scripted();
    for (const Case& r : rows) {
        // Replies left from the row before would make the controller look like a mixture of two
        // types.
        answers_.clear();
        // Codes that begin with '0' are answered with the version text, the others with a reply of
        // four number fields.
        for (const char* code : r.answering) answers_[code] = code[0] == '0' ? version : Fields29(1, 1, 0, 1);
        // The query has to start from a closed device, as it opens the port itself.
        d.ClosePort();
        LONG type = 0;
        // The request returns S_OK even when no type is found; only the -1 tells.
        EXPECT_EQ(S_OK, GetLong(d, "DynamicConnect:ControllerType", &type));
        EXPECT_EQ(type, r.type);
        EXPECT_EQ(d.OpenFlag(), 0);  // closed again after the query
        EXPECT_EQ(d.DynamicConnect(), 0);
    }
}

TEST_F(Interpreter, CommandsTheEncoderRefusesAreNotSent)
{
    // With a reply scripted, "16AD" would succeed if it were sent, so the error can only come from
    // before the exchange.
    answers_["16AD"] = {};
    CKavroQxDevice& d = Scripted();
    std::string values;
    // Builds "1,2,3" and so on up to 25, with a comma before every value but the first.
    for (int i = 1; i <= 25; ++i) values += (i > 1 ? "," : "") + std::to_string(i);
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), SendString(d, "16AD", values));
    std::string reply;
    // The same values are now part of the command text instead of a separate argument, and the
    // refusal must be the same.
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), GetString(d, "16AD," + values, &reply));
    // Both refusals are checked together: the controller was asked nothing, and no entry is left
    // in the queue.
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(d.QueueCount(), 0);
}

TEST_F(Interpreter, FocusCheckLinesEndAtTheListsSize)
{
    CKavroQxDevice& d = Simulator();
    // Fills all places but one, so the next call tests the last free place and the one after it a
    // full list.
    for (int line = 0; line < qxs::kMaxFocusCheckLines - 1; ++line)
        ASSERT_EQ(S_OK, SendLong(d, "RecipeLyra_Check_Line", line));
    EXPECT_EQ(S_OK, SendLong(d, "RecipeLyra_Check_Line", 8));
    // The last place is index 999, so the list holds 1000 lines.
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).focusCheckLines[999], 8);
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), SendLong(d, "RecipeLyra_Check_Line", 9));
    // The refused line must not raise the count, or later reads would run past the end of the
    // list.
    EXPECT_EQ(FeatureState<qxs::RecipeFeature>(d).focusCheckLineCount, qxs::kMaxFocusCheckLines);
}

TEST_F(Interpreter, NullArgumentsAndAnUnknownStatusArgument)
{
    CKavroQxDevice& d = Simulator();
    Text cookie(""), c("28A0"), out;
    // A missing output pointer and a missing command text are both refused with E_POINTER.
    EXPECT_EQ(E_POINTER, Itf(d)->GetStringData(cookie, c, nullptr));
    EXPECT_EQ(E_POINTER, Itf(d)->GetStringData(cookie, nullptr, &out));
    EXPECT_EQ(E_POINTER, Itf(d)->GetLongData(cookie, c, nullptr));
    EXPECT_EQ(E_POINTER, Itf(d)->GetStatusData(cookie, c, nullptr));
    EXPECT_EQ(E_POINTER, Itf(d)->SendStringData(cookie, nullptr, nullptr));
    // StatusUnknown can be an answer but not something to send, so it is refused as an argument.
    EXPECT_EQ(E_INVALIDARG, Itf(d)->SendStatusData(cookie, c, StatusUnknown));
    // The sink has to be connected before the send, or it would miss the event.
    Advise(Itf(d), sink_);
    Text note("DEVICE DRIVE: ELEMENT INFO CHANGED");
    EXPECT_EQ(S_OK, Itf(d)->SendStatusData(cookie, note, StatusTrue));
    // Calling back() on an empty vector is undefined, so the test stops here if no event came.
    ASSERT_FALSE(sink_.texts.empty());
    EXPECT_EQ(sink_.texts.back(), "DEVICE DRIVE: ELEMENT INFO CHANGED");
}

}  // namespace
