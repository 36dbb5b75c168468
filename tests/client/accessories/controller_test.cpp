// The main, remote and ergonomic controllers over a scripted device: presence, switch flags by
// index and all at once, switch functions, buzzers and the ergonomic controller's texts.
#include "client/accessories/ergo_controller.h"
#include "client/accessories/main_controller.h"
#include "client/accessories/remote_controller.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// The tests script the device's replies by request code, call a controller, then compare the
// recorded traffic with the exact requests expected. Transcript flattens the recorded calls in
// order, so a missing, extra or swapped request fails a test. Creating a controller can itself
// cause traffic, so a test clears the record before the calls it wants to check. In the switch
// flags, 0 stands for an enabled switch and 1 for a disabled one, the reverse of the EnumStatus
// values.
class ControllerTest : public AccessoryTest {
protected:
    // Every call as "method text[ argument]", without the link's client check.
    std::vector<std::string> Transcript()
    {
        std::vector<std::string> lines;
        for (const DeviceCall& call : device->Calls()) {
            if (call.text.find("ClientCheck") != std::string::npos) continue;
            std::string line = call.method + " " + call.text;
            // SendLongData keeps its value apart from the text, so it is appended here. Without
            // it, "0219 0" and "0219 1" would look the same, and the buzzer test could not tell on
            // from off.
            if (call.method == "SendLongData") line += " " + call.argument;
            lines.push_back(line);
        }
        return lines;
    }
    static CComBSTR Text(const std::string& text)
    {
        CComBSTR b;
        // Attach takes over the new string without copying it, and the CComBSTR frees it later.
        // Assigning it instead would make a second copy and leak the first.
        b.Attach(kp::bstr::FromUtf8(text));
        return b;
    }
};

// A write for one switch is a read, a change and a write back of its whole group, because the
// device takes the flags of a group together.
TEST_F(ControllerTest, MainSwitchesAreFoundInTheirGroup)
{
    auto main = Make<CMainController>();
    device->SetReply("0BF0,2", "0,0,1,0,0,1,0,0");
    device->SetReply("0BF0,0", "1,1,1,0,1,1,1,1");
    device->ClearCalls();

    // Switch 12 is position 4 of group 2: only its flag changes.
    main->put__Index(12);
    EXPECT_EQ(S_OK, main->put__IsSwitchEnabled(StatusFalse));
    // The reply 0,0,1,0,0,1,0,0 goes back as 0,0,1,1,0,1,0,0 after the group number 2. StatusFalse
    // turned the fourth flag from 0 to 1, and the other seven return as they were read.
    EXPECT_EQ((std::vector<std::string>{"GetStringData 0BF0,2", "SendStringData 03F0,2,0,0,1,1,0,1,0,0"}),
              Transcript());
    EXPECT_EQ(0, main->StoredIsSwitchEnabled());

    // Switch 20 is position 4 of group 0.
    device->ClearCalls();
    main->put__Index(20);
    EnumStatus enabled = StatusUnknown;
    EXPECT_EQ(S_OK, main->get__IsSwitchEnabled(&enabled));
    // The fourth flag of 1,1,1,0,1,1,1,1 is the only 0, so a wrong position or a missing inversion
    // would give a different state.
    EXPECT_EQ(StatusTrue, enabled);
    EXPECT_EQ((std::vector<std::string>{"GetStringData 0BF0,0"}), Transcript());
    LONG index = 0;
    main->get__Index(&index);
    EXPECT_EQ(20, index);

    // Switch 30 has no group: the reading gives -1, the write sends the flags as read.
    device->SetReply("0BF0,-1", "0,1,0,1,0,1,0,1");
    device->ClearCalls();
    main->put__Index(30);
    EXPECT_EQ(S_OK, main->get__IsSwitchEnabled(&enabled));
    EXPECT_EQ(StatusUnknown, enabled);
    EXPECT_EQ(S_OK, main->put__IsSwitchEnabled(StatusTrue));
    // The getter accounts for the first query and the setter for the second. The setter reads the
    // flags afresh instead of reusing the getter's answer, so flags changed on the device in
    // between are not overwritten.
    EXPECT_EQ((std::vector<std::string>{"GetStringData 0BF0,-1", "GetStringData 0BF0,-1",
                                        "SendStringData 03F0,-1,0,1,0,1,0,1,0,1"}),
              Transcript());

    // A state other than 0 and 1 writes the flag -1; a short list sends nothing.
    device->ClearCalls();
    // Switch 1 is position 1 of group 1, so it is the first flag after the group number that
    // changes.
    main->put__Index(1);
    device->SetReply("0BF0,1", "0,0,0,0,0,0,0,0");
    EXPECT_EQ(S_OK, main->put__IsSwitchEnabled(EnumStatus(5)));
    EXPECT_EQ((std::vector<std::string>{"GetStringData 0BF0,1", "SendStringData 03F0,1,-1,0,0,0,0,0,0,0"}),
              Transcript());
    device->SetReply("0BF0,1", "0,0,0");
    device->ClearCalls();
    // Three flags cannot fill a group of eight. The setter gives up with 0xE01004B5 before
    // sending, since a write would have to invent the other five.
    EXPECT_EQ(HRESULT(0xE01004B5), main->put__IsSwitchEnabled(StatusTrue));
    EXPECT_EQ((std::vector<std::string>{"GetStringData 0BF0,1"}), Transcript());
}

// Index 0 addresses all switches of a controller, as EnableSwitch and DisableSwitch do. The number
// of flags depends on the controller: six for the remote, ten for the ergonomic one and three
// groups of eight for the main one.
TEST_F(ControllerTest, AllSwitchesAtOnce)
{
    auto main = Make<CMainController>();
    auto remote = Make<CRemoteController>();
    auto ergo = Make<CErgoController>();
    device->ClearCalls();

    // Remote, Index 0: the list is asked (its answer unused) and every flag written.
    device->SetResult("0BF1", HRESULT(0xE01104BD));
    remote->put__Index(0);
    // The refused query does not fail the call, because all six flags get the same value and
    // nothing from the old list is needed.
    EXPECT_EQ(S_OK, remote->put__IsSwitchEnabled(StatusTrue));
    EXPECT_EQ((std::vector<std::string>{"GetStringData 0BF1", "SendStringData 03F1,0,0,0,0,0,0"}), Transcript());
    EXPECT_EQ(1, remote->StoredIsSwitchEnabled());

    device->ClearCalls();
    // DisableSwitch sends its ten flags without asking for the list first, unlike the remote
    // controller's write at Index 0 above.
    EXPECT_EQ(S_OK, ergo->DisableSwitch());
    EXPECT_EQ((std::vector<std::string>{"SendStringData 03F2,1,1,1,1,1,1,1,1,1,1"}), Transcript());

    // The main controller's groups go in the order 0, 1, 2 and stop at the first refusal.
    device->ClearCalls();
    // The result is tied to the whole request text, so only enabling group 1 is refused. The same
    // group can still be disabled further down, where the flags are 1 and the text differs.
    device->SetResult("03F0,1,0,0,0,0,0,0,0,0", HRESULT(0xE0110512));
    // The device's 0xE0110512 reaches the caller as 0xE0100512: the low word is kept and the upper
    // part changes. Group 2 is not tried, while group 0 stays written, so a failed call can leave
    // the groups in different states.
    EXPECT_EQ(HRESULT(0xE0100512), main->EnableSwitch());
    EXPECT_EQ((std::vector<std::string>{"SendStringData 03F0,0,0,0,0,0,0,0,0,0",
                                        "SendStringData 03F0,1,0,0,0,0,0,0,0,0"}),
              Transcript());
    device->ClearCalls();
    main->put__Index(0);
    EXPECT_EQ(S_OK, main->put__IsSwitchEnabled(StatusFalse));
    EXPECT_EQ((std::vector<std::string>{"SendStringData 03F0,0,1,1,1,1,1,1,1,1",
                                        "SendStringData 03F0,1,1,1,1,1,1,1,1,1",
                                        "SendStringData 03F0,2,1,1,1,1,1,1,1,1"}),
              Transcript());

    // A controller made without a link reports 0xE01004B9.
    auto unlinked = Make<CRemoteController>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->EnableSwitch());
}

TEST_F(ControllerTest, SwitchFunctionsAreReadOnlyWhenComplete)
{
    auto remote = Make<CRemoteController>();
    auto ergo = Make<CErgoController>();
    // No reply below contains -1, so an entry that still holds it was not written.
    LONG f[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    device->SetReply("0BF5", "3,1,4");
    // Three values for six outputs are an error, and none of the outputs is touched, not even the
    // three that could have been filled.
    EXPECT_EQ(HRESULT(0xE01004B5), remote->ReadSwitchFunction(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5]));
    for (LONG v : f) EXPECT_EQ(-1, v);
    device->SetReply("0BF5", "3,1,4,1,5,9");
    EXPECT_EQ(S_OK, remote->ReadSwitchFunction(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5]));
    EXPECT_EQ((std::vector<LONG>{3, 1, 4, 1, 5, 9}), std::vector<LONG>(f, f + 6));

    device->SetReply("0BF6", "1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(S_OK, ergo->ReadSwitchFunction(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]));
    EXPECT_EQ(10, f[9]);

    device->ClearCalls();
    EXPECT_EQ(S_OK, remote->SetSwitchFunction(6, 5, 4, 3, 2, 1));
    EXPECT_EQ(S_OK, ergo->SetSwitchFunction(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
    EXPECT_EQ((std::vector<std::string>{"SendStringData 03F5,6,5,4,3,2,1", "SendStringData 03F6,1,2,3,4,5,6,7,8,9,10"}),
              Transcript());
}

// The two controllers treat an odd state differently. The main one stores 3 but sends 0, while the
// remote one sends the 3 unchanged.
TEST_F(ControllerTest, Buzzers)
{
    auto main = Make<CMainController>();
    auto remote = Make<CRemoteController>();
    device->ClearCalls();
    EXPECT_EQ(S_OK, main->put__IsBuzzerEnabled(EnumStatus(3)));
    EXPECT_EQ(3, main->StoredIsBuzzerEnabled());
    EXPECT_EQ(S_OK, remote->put__IsBuzzerEnabled(EnumStatus(3)));
    EXPECT_EQ(S_OK, main->EnableBuzzer());
    EXPECT_EQ(S_OK, remote->DisableBuzzer());
    EXPECT_EQ((std::vector<std::string>{"SendLongData 0219 0", "SendLongData 0259 3", "SendLongData 0219 1",
                                        "SendLongData 0259 0"}),
              Transcript());

    // A reply that is no buzzer state, or no reply, leaves the state unknown, whatever the caller
    // passed in.
    const HRESULT refused = HRESULT(0xE01104BC);
    const struct {
        const char* reply;
        HRESULT readResult;
        HRESULT hr;
        EnumStatus on;
    } reads[] = {{"1", S_OK, S_OK, StatusTrue},
                 {"0", S_OK, S_OK, StatusFalse},
                 {"2", S_OK, HRESULT(0xE01004B5), StatusUnknown},
                 {"1", refused, HRESULT(0xE01004BC), StatusUnknown}};
    for (const auto& r : reads) {
        device->SetReply("0A19", r.reply);
        device->SetResult("0A19", r.readResult);
        // The value -7 matches no expected state, so a getter that returns without writing its
        // output fails the check.
        EnumStatus on = EnumStatus(-7);
        EXPECT_EQ(r.hr, main->get__IsBuzzerEnabled(&on)) << r.reply;
        EXPECT_EQ(r.on, on) << r.reply;
    }
    // The stored state is 0, as in the last good reading, although the two failed reads after it
    // gave the caller StatusUnknown.
    EXPECT_EQ(0, main->StoredIsBuzzerEnabled());
}

// A controller counts as mounted when its version query brings back a non-empty text. A refused
// query or an empty text means not mounted and still returns S_OK; only a missing link is an
// error.
TEST_F(ControllerTest, PresenceIsTheVersionAnswer)
{
    auto main = Make<CMainController>();
    auto ergo = Make<CErgoController>();
    // Creating the controller does not settle its presence; the state stays unknown until it is
    // asked for.
    EXPECT_EQ(StatusUnknown, main->StoredIsMounted());
    device->SetReply("0811", "V2.10");
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, main->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);

    device->SetResult("0861", HRESULT(0xE01104BC));
    EXPECT_EQ(S_OK, ergo->get__IsMounted(&mounted));
    EXPECT_EQ(StatusFalse, mounted);
    EXPECT_EQ(StatusFalse, ergo->StoredIsMounted());
    device->SetReply("0811", "");
    EXPECT_EQ(S_OK, main->get__IsMounted(&mounted));
    EXPECT_EQ(StatusFalse, mounted);

    auto unlinked = Make<CMainController>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->get__IsMounted(&mounted));
}

TEST_F(ControllerTest, ErgoFollowsItsSwitchRequestAndSettingTexts)
{
    auto main = Make<CMainController>();
    auto ergo = Make<CErgoController>();
    VARIANT request;
    VARIANT switches;
    ASSERT_EQ(S_OK, ergo->get_IsSwitchRequest(&request));
    ASSERT_EQ(S_OK, ergo->get_IsSwitchEnabled(&switches));
    ASSERT_EQ(S_OK, events.Watch(request));
    // The second recorder keeps the events of the switch parameter apart from those of the request
    // parameter, so each count belongs to one source.
    EventRecorder switchEvents;
    ASSERT_EQ(S_OK, switchEvents.Watch(switches));
    device->ClearCalls();

    EXPECT_EQ(S_OK, ergo->_OnStatusChanged(Text("DEVICE VALUE: ERGO SWICHREQUEST 1")));
    // The repeated text brings no new state, so the value event count stays at one. The spelling
    // SWICHREQUEST is the one the controller reacts to here, so keep it as it is.
    EXPECT_EQ(S_OK, ergo->_OnStatusChanged(Text("DEVICE VALUE: ERGO SWICHREQUEST 1")));
    EXPECT_EQ(1, events.valueEvents.load());
    EXPECT_EQ(S_OK, ergo->_OnStatusChanged(Text("DEVICE VALUE: ERGO SETTING IS MODIFIED 1")));
    EXPECT_EQ(S_OK, ergo->_OnStatusChanged(Text("DEVICE VALUE: ERGO SETTING IS MODIFIED 0")));
    EXPECT_EQ(1, switchEvents.infoEvents.load());
    EXPECT_EQ((std::vector<std::string>{"GetStringData 0BF6", "GetStringData 0BF6", "GetStringData 0BF2",
                                        "GetStringData 0BF6"}),
              Transcript());
    EnumStatus requested = StatusUnknown;
    EXPECT_EQ(S_OK, ergo->get__IsSwitchRequest(&requested));
    EXPECT_EQ(StatusTrue, requested);

    // The read-only request refuses a client's write; the main controller ignores texts.
    VARIANT one;
    one.vt = VT_I4;
    // The request is currently 1, so writing 0 would be a real change and the refusal cannot be
    // mistaken for a write that had nothing to do.
    one.lVal = 0;
    EXPECT_EQ(HRESULT(0xE0020001), ergo->put_IsSwitchRequest(one));
    device->ClearCalls();
    EXPECT_EQ(S_OK, main->_OnStatusChanged(Text("DEVICE VALUE: QX-E SETTING IS MODIFIED 1")));
    EXPECT_TRUE(Transcript().empty());
    // The getters handed out these variants with references in them, which the test has to release
    // itself.
    VariantClear(&request);
    VariantClear(&switches);
}

}  // namespace
}  // namespace kp::testing
