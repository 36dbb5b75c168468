// Applying observation modes against the scripted device: the batch as sent (lamp control,
// overlapped mode, the slots in order, the final wait and the focus hold last), skipped and
// unmounted accessories, failures, the laser part, the analyzer and putting things back.
#include <gtest/gtest.h>

#include "client/presets/observation_mode_record.h"
#include "tests/client/presets/presets_fixture.h"

namespace kp::testing {
namespace {

using presets::kUnset;
using presets::ModeField;

// Run saves a mode and applies it, and Transcript then shows what that run sent. Transcript must
// be read before the next Run, which clears the recorded calls.
class ApplyModeTest : public PresetsTest {
protected:
    // The calls that make up a batch, one text each.
    std::vector<std::string> Transcript()
    {
        std::vector<std::string> out;
        // Other calls, such as status reads, are left out, so the expected lists do not depend on
        // how often the code asks the device.
        for (const DeviceCall& c : device->Calls()) {
            if (c.method == "SendStringData") out.push_back(c.text);
            else if (c.method == "SendLongData") out.push_back(c.text + "=" + c.argument);
            else if (c.method == "put_Overlapped") out.push_back("Overlapped " + c.argument);
            else if (c.method == "WaitForDevice") out.push_back("Wait " + c.argument);
        }
        return out;
    }
    HRESULT Run(const std::string& name, std::vector<std::pair<int, LONG>> fields)
    {
        // EXPECT is used because gtest's ASSERT macros need a function that returns void. The
        // calls are cleared after saving, so only those of the run itself remain.
        EXPECT_EQ(S_OK, Save(name, kUnset, std::move(fields)));
        device->ClearCalls();
        return presets->RunObservationMode(Name(name));
    }
};

TEST_F(ApplyModeTest, BatchRunsOverlappedWithTheFocusHoldLast)
{
    device->SetStatusByte(27, 0x01);  // dia lamp mounted
    device->SetStatusByte(12, 0x01);  // TIRF mirror
    device->SetStatusByte(21, 0x01);  // Lyra
    device->pending = 0;
    // The fields are sent in slot order, not in the order given here: the mirror goes before the
    // lamp. Mirror 0 goes out as "21A7" with 2. XPos 600000 appears nowhere in the batch, and the
    // result is still S_OK.
    const HRESULT hr = Run("Lamp", {{ModeField::DiaLampSwitch, 1}, {ModeField::DiaLampVoltage, 24},
                                    {ModeField::Mirror, 0}, {ModeField::LyraAF, 1}, {ModeField::XPos, 600000}});
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"11B5=1", "Overlapped 1", "21A7,2,0,0", "21B5,1,0,0",
                                                      "21B6,247,0,0", "Wait 60000", "Overlapped 0", "21B0,1,0,0"}));
    EXPECT_EQ(device->overlapped, 0);

    // 12 half-volt steps; a lamp already under control gets no "11B5".
    device->SetLong("19B5", 1);
    // Voltage 24 gave 247 and 12 gives 127, so a half-volt step counts ten in the command.
    EXPECT_EQ(S_OK, Run("Lamp12", {{ModeField::DiaLampVoltage, 12}}));
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"Overlapped 1", "21B6,127,0,0", "Wait 60000", "Overlapped 0"}));
}

TEST_F(ApplyModeTest, CommandsStillPendingKeepTheFocusHoldOff)
{
    device->SetStatusByte(21, 0x01);
    // Two commands are still open after the final wait. The overlapped mode is ended all the same,
    // but "21B0" is left out and the run gives S_FALSE.
    device->pending = 2;
    EXPECT_EQ(S_FALSE, Run("Hold", {{ModeField::LyraAF, 1}}));
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"Overlapped 1", "Wait 60000", "Overlapped 0"}));
}

TEST_F(ApplyModeTest, ZWaitsUntilTheNosepieceHasStoppedTurning)
{
    // The low two bits say that the accessory is mounted and the position starts at bit 2, so 0x01
    // | (1 << 2) is a mounted nosepiece at 1.
    device->SetStatusByte(6, 0x01 | (1 << 2));  // nosepiece at 1
    device->SetStatusByte(18, 0x01);            // Z drive
    device->SetLong("STS:06", 0);
    int polls = 0;
    // Plays the turning nosepiece: the move command sets the status to 1, and the second look sets
    // it back to 0 before it is answered. The Z command may follow only then.
    device->onCall = [&](const DeviceCall& c) {
        if (c.text == "21A0,3,0,0") device->SetLong("STS:06", 1);  // turning
        if (c.text == "STS:06" && ++polls == 2) device->SetLong("STS:06", 0);
    };
    // The clock may already have counted sleeps, so only the difference is checked.
    const int sleeps = clock.sleeps;
    EXPECT_EQ(S_OK, Run("Nose3", {{ModeField::Nosepiece, 3}, {ModeField::ZDrive, 100000}}));
    // The hook captures locals by reference and must not outlive them.
    device->onCall = nullptr;
    std::vector<std::string> order;
    for (const DeviceCall& c : device->Calls())
        if (c.method == "SendStringData" || c.text == "STS:06") order.push_back(c.text);
    EXPECT_EQ(order, (std::vector<std::string>{"21A0,3,0,0", "STS:06", "STS:06", "21AB,100000,1,9"}));
    // 100 ms before each look, 50 ms after the one that found it turning.
    EXPECT_EQ(clock.sleeps - sleeps, 3);
}

TEST_F(ApplyModeTest, UnmountedAccessoryGivesSFalseAfterTheRestIsSent)
{
    device->SetStatusByte(7, 0x01);  // condenser; neither shutter port holds the epi shutter
    EXPECT_EQ(S_FALSE, Run("Epi", {{ModeField::EpiShutter, 1}, {ModeField::Condenser, 3}}));
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"Overlapped 1", "21A2,3,0,0", "Wait 60000", "Overlapped 0"}));
    // The slot of a skipped accessory keeps the result as text in place of a command.
    EXPECT_EQ(presets->ModeCommand(10), "S_FALSE");
}

TEST_F(ApplyModeTest, AFailedSendStopsTheBatchWhichStillWaitsAndEndsOverlapped)
{
    device->SetStatusByte(7, 0x01);
    // The wheel is mounted, so its command is missing from the batch because of the failed
    // condenser and not because it was skipped.
    device->SetStatusByte(10, 0x01);  // excitation filter wheel
    device->SetResult("21A2,3,0,0", E_FAIL);
    EXPECT_EQ(E_FAIL, Run("Fail", {{ModeField::Condenser, 3}, {ModeField::ExFilter, 2}}));
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"Overlapped 1", "21A2,3,0,0", "Wait 60000", "Overlapped 0"}));
}

TEST_F(ApplyModeTest, LaserPartLevelsAndShutters)
{
    device->SetLong("AOM_rINIT", 1);
    device->SetLong("LASER_rPORT", 1);
    device->SetReply("LASER_ST,rTSR", "2");  // shutter 2 open now
    // For a shutter, 0 means closed and kUnset means not named. Level 150.0 is refused in its own
    // slot and turns the result into S_FALSE, yet the shutter slot is still filled. 20.0 is sent
    // with two decimals.
    struct Case {
        const char* name;
        double aom1;
        LONG s1, s2, s3;
        HRESULT expected;
        const char* aomSlot;
        const char* shutterSlot;
    } cases[] = {
        {"Levels", 150.0, 1, 1, kUnset, S_FALSE, "S_FALSE", "LASER_OPEN,cTSO2"},
        {"Closed", 20.0, 0, 0, 0, S_OK, "AOM_WVOL,4,20.00", "LASER_CLOSE,cTSC"},
        // Only shutter 1 named (closed): shutter 2, open now, stays open.
        {"Keep", 20.0, 0, kUnset, kUnset, S_OK, "AOM_WVOL,4,20.00", "LASER_OPEN,cTSO2"},
    };
    for (const Case& c : cases) {
        // The laser part is saved first and Run then saves the same name with no fields, so that
        // second save must leave the laser part alone.
        ASSERT_EQ(S_OK, presets->SaveObservationModeAOM(Name(c.name), c.aom1, 10.0, 30.0, c.s1, c.s2, c.s3));
        device->ClearCalls();
        EXPECT_EQ(c.expected, Run(c.name, {})) << c.name;
        EXPECT_EQ(presets->ModeCommand(23), c.aomSlot) << c.name;
        EXPECT_EQ(presets->ModeCommand(25), c.shutterSlot) << c.name;
    }
}

TEST_F(ApplyModeTest, AnalyzerGoesInAndBackToWhereTheCassetteStood)
{
    device->SetStatusByte(8, 0x02 | (2 << 2));  // analyzer in cassette 1, which stands at 2
    // The analyzer's place is the position of the 1 in the list, here the fourth. The run moves
    // the cassette there and remembers 2, where it stood before.
    device->SetReply("19A3", "0,0,0,1,0,0");     // the analyzer's place: 4
    EXPECT_EQ(S_OK, Run("In", {{ModeField::Analyzer, 1}}));
    EXPECT_EQ(presets->ModeCommand(4), "21A3,4,0,0");
    EXPECT_EQ(presets->AnalyzerReturnPosition(), 2);

    // The scripted status does not follow the commands, so the test itself puts the cassette at 4.
    // Taking the analyzer out goes to the remembered 2, not to the position just read.
    device->SetStatusByte(8, 0x02 | (4 << 2));
    EXPECT_EQ(S_OK, Run("Out", {{ModeField::Analyzer, 0}}));
    EXPECT_EQ(presets->ModeCommand(4), "21A3,2,0,0");
}

TEST_F(ApplyModeTest, ResetPutsBackWhatTheRunFoundAndCanBeRepeated)
{
    EXPECT_EQ(S_OK, presets->ResetObservationMode());  // nothing run yet
    device->SetStatusByte(7, 0x01 | (1 << 2));  // condenser at 1
    EXPECT_EQ(S_OK, Run("Cond", {{ModeField::Condenser, 3}}));
    // The second pass shows that a reset does not use up what the run remembered: the condenser is
    // sent back to 1 both times.
    for (int i = 0; i < 2; ++i) {
        device->ClearCalls();
        EXPECT_EQ(S_OK, presets->ResetObservationMode());
        EXPECT_EQ(Sent(), (std::vector<std::string>{"21A2,1,0,0"}));
    }
}

TEST_F(ApplyModeTest, NoDeviceSendsNothing)
{
    CComPtr<CComObject<CPresets>> unlinked = Make<CPresets>(false);
    ASSERT_EQ(S_OK, Save("Cond", kUnset, {{ModeField::Condenser, 3}}));
    // A missing device gives a failure code, whereas a name that was never saved gives S_FALSE,
    // which passes a SUCCEEDED test.
    EXPECT_EQ(HRESULT(0xE01004B9u), unlinked->RunObservationMode(Name("Cond")));
    EXPECT_EQ(S_FALSE, presets->RunObservationMode(Name("Missing")));
}

}  // namespace
}  // namespace kp::testing
