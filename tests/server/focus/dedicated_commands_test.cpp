// The "0500_" commands through the device object against the simulator: what goes to the
// controller, what is refused before anything is sent, and the firmware gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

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

TEST_F(DedicatedCommands, WritesSendTheControllerCommandOrAreRefusedUnsent)
{
    CKavroQxDevice& d = Simulator("V5.10");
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
        const int before = Sent(d);
        EXPECT_EQ(r.result, SendString(d, r.command)) << r.command;
        EXPECT_EQ(Sent(d) != before, *r.sends != 0) << r.command;
    }
    const std::vector<std::string> sent = SentTexts();
    for (const WriteRow& r : rows) {
        if (*r.sends) {
            EXPECT_NE(std::find(sent.begin(), sent.end(), r.sends), sent.end()) << r.command;
        }
    }
    for (const std::string& s : sent) EXPECT_EQ(s.rfind("0500_", 0), std::string::npos) << s;
}

TEST_F(DedicatedCommands, KeepPositionWritesIntervalBeforeToleranceAndReadsBack)
{
    CKavroQxDevice& d = Simulator("V5.10");
    EXPECT_EQ(S_OK, SendString(d, "0500_ZDRIVE_KEEP_POS,1,5,100"));
    std::string reply;
    EXPECT_EQ(S_OK, GetString(d, "0500_ZDRIVE_KEEP_POS", &reply));
    EXPECT_EQ(reply, "1,5,100");
    std::string unit;
    EXPECT_EQ(S_OK, GetString(d, "0500_LYRA_UNIT_TYPE", &unit));
    EXPECT_EQ(unit, std::to_string(d.Controller().focusHoldUnitType));
    EXPECT_EQ(QXS_ERROR_INVALIDCMD, GetString(d, "0500_NOTHING"));
    // "-1" keeps interval and tolerance.
    EXPECT_EQ(S_OK, SendString(d, "0500_ZDRIVE_KEEP_POS,1,-1,-1"));
    EXPECT_EQ(S_OK, GetString(d, "0500_ZDRIVE_KEEP_POS", &reply));
    EXPECT_EQ(reply, "1,5,100");
}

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
    for (const char* command : {"0500_LYRA_SIGNAL_OUTPUT", "0500_LYRA_SIGNAL_LED", "0500_ZDRIVE_KEEP_POS"})
        EXPECT_EQ(QXS_ERROR_INVALIDCMD, GetString(d, command)) << command;
    // The turret torque needs no new firmware.
    EXPECT_EQ(S_OK, SendString(d, "0500_TURRET_TORQUE,0"));
}

// The device, counting the pauses the calling thread takes: a wait of a command is seen as
// pauses, however long the machine takes to run it.
class PauseCountingDevice : public CKavroQxDevice {
public:
    bool Pause(DWORD ms) override
    {
        if (std::this_thread::get_id() == caller) ++pauses;
        return CKavroQxDevice::Pause(ms);
    }
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> pauses{0};
};

TEST_F(DedicatedCommands, OutputOneGoesOffNoSoonerThanFiveSecondsAfterAnotherOutput)
{
    CComObject<PauseCountingDevice>* counting = nullptr;
    ASSERT_EQ(S_OK, CComObject<PauseCountingDevice>::CreateInstance(&counting));
    counting->AddRef();
    held_.push_back(static_cast<IKavroQxDevice*>(counting));
    CKavroQxDevice& d = Simulator(counting, "V5.10");
    const ULONGLONG selected = GetTickCount64();
    EXPECT_EQ(S_OK, SendString(d, "0500_LYRA_SIGNAL_OUTPUT,3"));
    const ULONGLONG afterSelect = GetTickCount64();
    EXPECT_EQ(S_OK, SendString(d, "0500_LYRA_SIGNAL_OUTPUT,0"));
    EXPECT_GE(GetTickCount64() - afterSelect + (afterSelect - selected), 5000u);
    EXPECT_GE(GetTickCount64() - selected, 5000u);
    EXPECT_GT(counting->pauses.load(), 0);
    // Once waited, the next switch-off goes without a pause.
    counting->pauses = 0;
    EXPECT_EQ(S_OK, SendString(d, "0500_LYRA_SIGNAL_OUTPUT,0"));
    EXPECT_EQ(counting->pauses.load(), 0);
    const std::vector<std::string> sent = SentTexts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "13B0,3,0,0,0"), sent.end());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "13B0,1,0,0,0"), 2);
}

}  // namespace
