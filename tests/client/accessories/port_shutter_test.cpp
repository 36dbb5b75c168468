// The dia, epi and aux shutters over a scripted controller with two shutter ports.
#include <algorithm>
#include <mutex>

#include "client/accessories/aux_shutter.h"
#include "client/accessories/dia_shutter.h"
#include "client/accessories/epi_shutter.h"
#include "platform/base/debug.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

class ShutterTest : public AccessoryTest {
protected:
    // The port replies "19B1"/"19B2" ("kind,maker"); then a linked shutter of class T.
    template <class T>
    CComPtr<CComObject<T>> MakeOn(const std::string& b1, const std::string& b2)
    {
        // Both ports are scripted before linking, because a shutter finds its port there and reads
        // that port's range and state.
        device->SetReply("19B1", b1);
        device->SetReply("19B2", b2);
        return Make<T>();
    }

    // The texts of the string queries in call order. Moves are not among them; those are listed by
    // Sent().
    std::vector<std::string> Queried()
    {
        std::vector<std::string> texts;
        for (const DeviceCall& call : device->CallsOf("GetStringData")) texts.push_back(call.text);
        return texts;
    }

    // Asks through the public getter and ignores its result; StatusUnknown stands if nothing is
    // written. T is deduced from the raw pointer, so callers pass shutter.p.
    template <class T>
    static LONG Opened(CComObject<T>* shutter)
    {
        EnumStatus state = StatusUnknown;
        shutter->get__IsOpened(&state);
        return LONG(state);
    }
};

// Looks for a whole text: "29B2" is not found in a list that holds only "29B2,2,0,0".
bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The first field of a port's reply names the kind: 1 is epi, 2 is dia and 3 is aux. A shutter
// takes the port that shows its kind and puts that port's code into its commands, so dia on the
// second port sends "21B2,2,0,0". In commands and polls 2 means open and 1 closed.
TEST_F(ShutterTest, EachClassFindsItsKindOnEitherPort)
{
    {
        // Scripts the poll that follows Open. Its first field is already 2, so the wait ends at
        // once and the shutter counts as open. The epi block below relies on this reply too, as
        // the device is shared.
        device->SetReply("29B2,2,0,0", "2,0,0,0");
        auto dia = MakeOn<CDiaShutter>("1,0", "2,0");
        device->ClearCalls();
        EXPECT_EQ(S_OK, dia->Open());
        EXPECT_EQ((std::vector<std::string>{"21B2,2,0,0"}), Sent());
        EXPECT_TRUE(Contains(Queried(), "29B2,2,0,0"));
        EXPECT_EQ(1, Opened(dia.p));
        EXPECT_EQ("B2", dia->PortCode());
    }
    {
        device->ClearCalls();
        auto epi = MakeOn<CEpiShutter>("3,0", "1,0");
        device->ClearCalls();
        EXPECT_EQ(S_OK, epi->Open());
        EXPECT_EQ((std::vector<std::string>{"21B2,2,0,0"}), Sent());
        EXPECT_EQ("B2", epi->PortCode());
    }
    {
        // Closing polls with the state 1, so it needs a reply of its own under its own text.
        device->ClearCalls();
        device->SetReply("29B1,1,0,0", "1,0,0,0");
        auto aux = MakeOn<CAuxShutter>("3,0", "1,0");
        device->ClearCalls();
        EXPECT_EQ(S_OK, aux->Close());
        EXPECT_EQ((std::vector<std::string>{"21B1,1,0,0"}), Sent());
        EXPECT_EQ(0, Opened(aux.p));
        EXPECT_EQ("B1", aux->PortCode());
    }
}

TEST_F(ShutterTest, UnmountedShutterSendsNothingAndReportsTheFreePort)
{
    // Kinds 1 and 2 occupy both ports, so no port is left for the aux shutter. Open then succeeds
    // without sending, and the state stays unknown.
    auto aux = MakeOn<CAuxShutter>("1,4", "2,6");
    device->ClearCalls();
    EXPECT_EQ(S_OK, aux->Open());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(StatusUnknown, Opened(aux.p));
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, aux->get__IsMounted(&mounted));
    EXPECT_EQ(StatusFalse, mounted);

    // Start values that differ from the expected ones, to show that GetPort writes both results.
    EnumShutterPort port = Shutter1Mounted;
    LONG maker = -5;
    EXPECT_EQ(S_OK, aux->GetPort(&port, &maker));
    EXPECT_EQ(ShutterPortNone, port);
    EXPECT_EQ(0, maker);

    // GetPort reads the ports again at each call. The first port is now free, and the maker
    // reported with it comes from the other port: 6 out of "2,6".
    device->SetReply("19B1", "0,0");
    EXPECT_EQ(S_OK, aux->GetPort(&port, &maker));
    EXPECT_EQ(Shutter1Unmounted, port);
    EXPECT_EQ(6, maker);
    // The same the other way round: the second port is free, and the maker 4 comes from the first
    // port's "1,4".
    device->SetReply("19B1", "1,4");
    device->SetReply("19B2", "0,0");
    EXPECT_EQ(S_OK, aux->GetPort(&port, &maker));
    EXPECT_EQ(Shutter2Unmounted, port);
    EXPECT_EQ(4, maker);

    // A reply without a comma has no maker field and is refused.
    device->SetReply("19B2", "0");
    EXPECT_EQ(HRESULT(0xE01004B5), aux->GetPort(&port, &maker));
    EXPECT_EQ(E_POINTER, aux->GetPort(nullptr, &maker));
}

TEST_F(ShutterTest, AbsentPortIsNoError)
{
    // 0xE00004BC from a port means it does not exist. With both absent the shutter is simply
    // unmounted: the query gives S_OK, and Open sends nothing.
    device->SetResult("19B1", HRESULT(0xE00004BC));
    device->SetResult("19B2", HRESULT(0xE00004BC));
    auto dia = Make<CDiaShutter>();
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, dia->get__IsMounted(&mounted));
    EXPECT_EQ(StatusFalse, mounted);
    EXPECT_EQ(S_OK, dia->Open());
    EXPECT_TRUE(Sent().empty());

    // Any other failure does count, even with the first port absent. E_FAIL is passed on
    // unchanged, unlike the device codes that come out with 0xE010.
    device->SetResult("19B2", E_FAIL);
    EXPECT_EQ(E_FAIL, dia->get__IsMounted(&mounted));
}

// Maker 1 in "1,1" selects the fibre way of waiting. With a recipe running there is no wait at
// all: the clock stands still, and the new state is taken at once.
TEST_F(ShutterTest, FibreMakerWaitsOnlyWithoutRecipe)
{
    auto epi = MakeOn<CEpiShutter>("1,1", "0,0");
    device->recipe = 1;
    device->ClearCalls();
    const DWORD before = clock.now;
    EXPECT_EQ(S_OK, epi->Close());
    EXPECT_EQ(before, clock.now);
    EXPECT_TRUE(device->CallsOf("GetLongData").size() == 1u);  // RECIPE: only
    EXPECT_EQ(0, Opened(epi.p));

    // No recipe: byte 28 bit 5 is watched until it shows the state or the wait time passes.
    device->recipe = 0;
    // 0x20 is bit 5 alone, which reads as open. Open therefore finds its state at the first look,
    // and the clock does not move.
    device->SetStatusByte(28, 0x20);
    device->ClearCalls();
    EXPECT_EQ(S_OK, epi->Open());
    EXPECT_EQ(before, clock.now);
    device->ClearCalls();
    // The bit still reads open, so Close waits out its full 120. The closed state is taken all the
    // same, whereas the polled shutters keep the old state after a timeout.
    EXPECT_EQ(S_OK, epi->Close());
    EXPECT_EQ(before + 120, clock.now);  // the close wait time by default
    EXPECT_EQ(0, Opened(epi.p));
}

// The replies are crossed: the open poll reports 1 and the close poll reports 2, so neither wait
// sees its state. Open gives up after 150 and Close after 20. Both still return S_OK, and the
// stored state stays as it was, so success does not prove that the shutter moved.
TEST_F(ShutterTest, PollThatNeverArrivesKeepsTheState)
{
    auto dia = MakeOn<CDiaShutter>("2,0", "0,0");
    device->SetReply("29B1,2,0,0", "1,0,0,0");
    device->SetReply("29B1,1,0,0", "2,0,0,0");
    const LONG before = Opened(dia.p);
    DWORD start = clock.now;
    EXPECT_EQ(S_OK, dia->Open());
    EXPECT_EQ(start + 150, clock.now);
    EXPECT_EQ(before, Opened(dia.p));
    start = clock.now;
    EXPECT_EQ(S_OK, dia->Close());
    EXPECT_EQ(start + 20, clock.now);
    EXPECT_EQ(before, Opened(dia.p));

    // A failed poll ends the wait as arrived.
    device->SetResult("29B1,2,0,0", E_FAIL);
    // The failed poll is not handed to the caller, and the requested state is stored.
    EXPECT_EQ(S_OK, dia->Open());
    EXPECT_EQ(1, Opened(dia.p));

    // A failed command changes nothing.
    device->SetResult("21B1,1,0,0", HRESULT(0xE0000512));
    EXPECT_EQ(HRESULT(0xE0100512), dia->Close());
    EXPECT_EQ(1, Opened(dia.p));
}

TEST_F(ShutterTest, EpiInterlockFollowsEvenAfterATimeout)
{
    // Gives the closed state that binding reads. No reply is scripted for the polls "29B1,2,0,0",
    // which is why Open below times out.
    device->SetReply("29B1", "1,0,0,1");
    auto epi = MakeOn<CEpiShutter>("1,0", "0,0");
    EXPECT_EQ(0, Opened(epi.p));
    EXPECT_EQ(S_OK, epi->put__IsInterlockEnabled(StatusTrue));
    EnumStatus interlock = StatusUnknown;
    EXPECT_EQ(S_OK, epi->get__IsInterlockEnabled(&interlock));
    EXPECT_EQ(StatusTrue, interlock);
    device->ClearCalls();
    // With the interlock on, each move is followed by a second command, "21B9", with the same
    // state. It goes out even though the poll timed out and the shutter still counts as closed.
    EXPECT_EQ(S_OK, epi->Open());  // the poll never sees state 2
    EXPECT_EQ((std::vector<std::string>{"21B1,2,0,0", "21B9,2,0,0"}), Sent());
    EXPECT_EQ(0, Opened(epi.p));

    // Now the interlock command fails after the shutter command was accepted, and its error
    // becomes the result of Close.
    device->SetResult("21B9,1,0,0", HRESULT(0xE0000512));
    device->SetReply("29B1,1,0,0", "1");  // no comma: never taken
    EXPECT_EQ(HRESULT(0xE0100512), epi->Close());
}

TEST_F(ShutterTest, SetPortSendsTheClassCommands)
{
    auto dia = MakeOn<CDiaShutter>("0,0", "0,0");
    device->ClearCalls();
    // A port value outside the known ones is ignored: S_OK and nothing sent.
    EXPECT_EQ(S_OK, dia->SetPort(EnumShutterPort(7), 1));
    EXPECT_TRUE(Sent().empty());
    // Mounting writes the class's own kind, 2 for dia, followed by the maker. Unmounting writes
    // kind 0 and still passes the maker on, as in "11B1,0,3".
    EXPECT_EQ(S_OK, dia->SetPort(Shutter1Mounted, 5));
    EXPECT_EQ(S_OK, dia->SetPort(Shutter2Mounted, 0));
    EXPECT_EQ(S_OK, dia->SetPort(Shutter1Unmounted, 3));
    EXPECT_EQ(S_OK, dia->SetPort(Shutter2Unmounted, 1));
    EXPECT_EQ((std::vector<std::string>{"11B1,2,5", "11B2,2,0", "11B1,0,3", "11B2,0,1"}), Sent());
    // SetPort only sends. The ports still reply "0,0", so the shutter has no port of its own yet.
    EXPECT_EQ("", dia->PortCode());

    auto unlinked = Make<CAuxShutter>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->SetPort(Shutter1Mounted, 1));
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->Open());
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->put__Value(2));
}

TEST_F(ShutterTest, DebugWordsFrameEachMove)
{
    std::mutex lock;
    std::string words;
    // The sink is shared by the whole process and captures lock and words by reference. It has to
    // be put back before the two go out of scope.
    kp::debug::Sink previous = kp::debug::SetSink([&](const std::string& text) {
        std::lock_guard guard(lock);
        words += text;
    });
    auto aux = MakeOn<CAuxShutter>("3,0", "0,0");
    // Two fields are enough for a poll, as the state is the first one.
    device->SetReply("29B1,2,0,0", "2,0");
    EXPECT_EQ(S_OK, aux->Open());
    device->SetReply("29B1,1,0,0", "2,0");
    EXPECT_EQ(S_OK, aux->Close());  // times out: no end words
    // Put back before the check. The steps above are EXPECTs, which carry on after a failure, so
    // this line is reached in that case too.
    kp::debug::SetSink(previous);
    EXPECT_EQ("Aux Control Start\nAux Control End\nAux Control Start\n", words);
}

// Three numberings meet here. The port reports the range 1 to 2, the limits are shown as 0 and 1,
// and the value keeps the port's codes, 1 for closed and 2 for open. IsOpened in turn says 0 and
// 1.
TEST_F(ShutterTest, BindingTakesRangeAndStateButValueKeepsItsCodes)
{
    device->SetReply("28B1", "1,2,1,1");
    device->SetReply("29B1", "1,0,0,1");
    auto dia = MakeOn<CDiaShutter>("2,0", "0,0");
    LONG value = 0;
    dia->get__LowerLimit(&value);
    EXPECT_EQ(0, value);
    dia->get__UpperLimit(&value);
    EXPECT_EQ(1, value);
    dia->get__Value(&value);
    EXPECT_EQ(1, value);
    EXPECT_EQ(0, Opened(dia.p));

    device->SetReply("29B1,2,0,0", "2,0,0,0");
    device->ClearCalls();
    VARIANT two;
    two.vt = VT_I4;
    two.lVal = 2;
    // Writing the value 2 is the same as Open: one command, then the poll, whose reply 2 sets
    // IsOpened to 1. Codes beyond 2 are refused.
    EXPECT_EQ(S_OK, dia->put_Value(two));
    EXPECT_EQ((std::vector<std::string>{"21B1,2,0,0"}), Sent());
    EXPECT_EQ(1, Opened(dia.p));
    EXPECT_EQ(E_INVALIDARG, dia->put__Value(3));
}

TEST_F(ShutterTest, StatusTextsOfItsPort)
{
    device->SetReply("29B2", "1,0,0,1");
    auto dia = MakeOn<CDiaShutter>("0,0", "2,0");
    VARIANT opened;
    ASSERT_EQ(S_OK, dia->get_IsOpened(&opened));
    ASSERT_EQ(S_OK, events.Watch(opened));
    // Attach takes over the BSTR without copying it, so b frees it when the lambda returns.
    auto text = [&](const char* t) {
        CComBSTR b;
        b.Attach(kp::bstr::FromUtf8(t));
        return dia->_OnStatusChanged(b);
    };
    dia->SetLastCommandTick(5000);
    EXPECT_EQ(S_OK, text("DEVICE VALUE: SHUTTER2 ISOPEN 0000004000 1"));  // older than the command
    EXPECT_EQ(StatusFalse, Opened(dia.p));
    EXPECT_EQ(S_OK, text("DEVICE VALUE: SHUTTER1 ISOPEN 0000006000 1"));  // the other port
    EXPECT_EQ(StatusFalse, Opened(dia.p));
    // The right port and a tick later than 5000: the text is taken, the tick is cleared and the
    // value follows with code 2. It is the first text to fire an event, as the two before it were
    // dropped.
    EXPECT_EQ(S_OK, text("DEVICE VALUE: SHUTTER2 ISOPEN 0000006000 1"));
    EXPECT_EQ(1, Opened(dia.p));
    EXPECT_EQ(0u, dia->LastCommandTick());
    LONG value = 0;
    dia->get__Value(&value);
    EXPECT_EQ(2, value);
    EXPECT_EQ(1, events.valueEvents.load());

    EXPECT_EQ(S_OK, text("DEVICE VALUE: SHUTTER2 ISMOUNTED 0"));
    EnumStatus mounted = StatusUnknown;
    VARIANT mountedParam;
    ASSERT_EQ(S_OK, dia->get_IsMounted(&mountedParam));
    ASSERT_EQ(S_OK, events.Watch(mountedParam));
    device->ClearCalls();
    // A settings text is acted on even when it names the other port, since a change there can
    // decide where this shutter sits. The ports are read again, and "2,0" on the second port makes
    // the shutter mounted despite the ISMOUNTED 0 text before.
    EXPECT_EQ(S_OK, text("DEVICE VALUE: SHUTTER1 SETTING IS MODIFIED 1"));
    EXPECT_TRUE(Contains(Queried(), "19B1"));
    EXPECT_EQ(1, events.infoEvents.load());
    EXPECT_EQ(S_OK, dia->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);
    VariantClear(&opened);
    VariantClear(&mountedParam);
}

}  // namespace
}  // namespace kp::testing
