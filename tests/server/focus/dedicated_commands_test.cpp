// The "0500_" commands through the device object against the simulator: what goes to the
// controller, what is refused before anything is sent, and the firmware gate.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/errors/error_codes.h"
#include "server/focus/focus_hold_state.h"
#include "tests/server/recipes/recipe_fixture.h"

namespace {

using qxs::CKavroQxDevice;

class DedicatedCommands : public RecipeDeviceTest {};

struct WriteRow {
    const char* command;
    HRESULT result;
    const char* sends;  // "" for nothing sent
};

// Each row is checked for its result and for whether anything went out. The limits show in
// neighbouring rows: 4095 is sent and 4096 refused. LYRA_DM goes out inverted, 1 as "21BB,0,0,0"
// and 0 as "21BB,1,0,0". A bad value answers INVALIDARG, an unknown name INVALIDCMD.
TEST_F(DedicatedCommands, WritesSendTheControllerCommandOrAreRefusedUnsent)
{
    CKavroQxDevice& d = Simulator("V5.10");
    // Fatal, because without this flag the valid focus-hold rows would be refused as unknown
    // commands.
    ASSERT_EQ(1, d.Controller().firmwareV500);
    const WriteRow rows[] = {
        {"0500_LYRA_DM,1", S_OK, "21BB,0,0,0"},
        {"0500_LYRA_DM,0", S_OK, "21BB,1,0,0"},
        {"0500_LYRA_DM,2", QXS_ERROR_INVALIDARG, ""},
        {"0500_LYRA_DM,-1", QXS_ERROR_INVALIDARG, ""},
        {"0500_LYRA_DM", QXS_ERROR_INVALIDARG, ""},
        {"0500_LYRA_SIGNAL_LED,4096", QXS_ERROR_INVALIDARG, ""},
        {"0500_LYRA_SIGNAL_LED,4095", S_OK, "13B0,6,4095,0,0"},
        // Values read as atoi reads them: saturated, after any blank.
        {"0500_LYRA_SIGNAL_LED,99999999999999999999", QXS_ERROR_INVALIDARG, ""},
        {"0500_LYRA_SIGNAL_OUTPUT,\n7", QXS_ERROR_INVALIDARG, ""},
        {"0500_LYRA_SIGNAL_OUTPUT,7", QXS_ERROR_INVALIDARG, ""},
        {"0500_LYRA_SIGNAL_OUTPUT,-1", QXS_ERROR_INVALIDARG, ""},
        {"0500_TURRET_TORQUE", QXS_ERROR_INVALIDARG, ""},
        {"0500_TURRET_TORQUE,1", S_OK, "17A3,1,0,0"},
        {"0500_ZDRIVE_KEEP_POS,1,1,100", QXS_ERROR_INVALIDARG, ""},
        {"0500_ZDRIVE_KEEP_POS,1,5", QXS_ERROR_INVALIDARG, ""},
        {"0500_ZDRIVE_KEEP_POS,1,5,601", QXS_ERROR_INVALIDARG, ""},
        {"0500_NO_SUCH_THING,1", QXS_ERROR_INVALIDCMD, ""},
    };
    for (const WriteRow& r : rows) {
        // Taken afresh for each row, so a send is tied to the command that caused it.
        const int before = Sent(d);
        EXPECT_EQ(r.result, SendString(d, r.command)) << r.command;
        EXPECT_EQ(Sent(d) != before, *r.sends != 0) << r.command;
    }
    // The search covers everything sent in the session, in any order; the count check above ties
    // sends to rows.
    const std::vector<std::string> sent = SentTexts();
    for (const WriteRow& r : rows) {
        if (*r.sends) {
            EXPECT_NE(std::find(sent.begin(), sent.end(), r.sends), sent.end()) << r.command;
        }
    }
    // The "0500_" names are the device object's own: each must be translated or refused, never
    // forwarded as it stands.
    for (const std::string& s : sent) EXPECT_EQ(s.rfind("0500_", 0), std::string::npos) << s;
}

// The write is judged by reading the values back, in the same order as they were given.
TEST_F(DedicatedCommands, KeepPositionWritesIntervalBeforeToleranceAndReadsBack)
{
    CKavroQxDevice& d = Simulator("V5.10");
    EXPECT_EQ(S_OK, SendString(d, "0500_ZDRIVE_KEEP_POS,1,5,100"));
    std::string reply;
    EXPECT_EQ(S_OK, GetString(d, "0500_ZDRIVE_KEEP_POS", &reply));
    EXPECT_EQ(reply, "1,5,100");
    std::string unit;
    EXPECT_EQ(S_OK, GetString(d, "0500_LYRA_UNIT_TYPE", &unit));
    // The unit type is answered as decimal text equal to the value held in the controller state.
    EXPECT_EQ(unit, std::to_string(d.Controller().focusHoldUnitType));
    EXPECT_EQ(QXS_ERROR_INVALIDCMD, GetString(d, "0500_NOTHING"));
    // "-1" keeps interval and tolerance.
    EXPECT_EQ(S_OK, SendString(d, "0500_ZDRIVE_KEEP_POS,1,-1,-1"));
    // Had -1 been stored as a value, this reply would differ from the first one.
    EXPECT_EQ(S_OK, GetString(d, "0500_ZDRIVE_KEEP_POS", &reply));
    EXPECT_EQ(reply, "1,5,100");
}

// The arguments are in range, and LYRA_DM,1 and KEEP_POS,1,5,100 succeed on V5.10, so the refusal
// comes from the firmware gate. It answers INVALIDCMD, as if the command did not exist, and sends
// nothing.
TEST_F(DedicatedCommands, OldFirmwareRefusesTheFocusHoldAndKeepZCommands)
{
    CKavroQxDevice& d = Simulator("1.0.0");
    ASSERT_EQ(0, d.Controller().firmwareV500);
    for (const char* command : {"0500_LYRA_DM,1", "0500_LYRA_SIGNAL_OUTPUT,1", "0500_LYRA_SIGNAL_LED,5",
                                "0500_ZDRIVE_KEEP_POS,1,5,100"}) {
        const int before = Sent(d);
        EXPECT_EQ(QXS_ERROR_INVALIDCMD, SendString(d, command)) << command;
        EXPECT_EQ(Sent(d), before) << command;
    }
    // The gate covers the reads as well as the writes.
    for (const char* command : {"0500_LYRA_SIGNAL_OUTPUT", "0500_LYRA_SIGNAL_LED", "0500_ZDRIVE_KEEP_POS"})
        EXPECT_EQ(QXS_ERROR_INVALIDCMD, GetString(d, command)) << command;
    // The turret torque needs no new firmware.
    EXPECT_EQ(S_OK, SendString(d, "0500_TURRET_TORQUE,0"));
}

}  // namespace
