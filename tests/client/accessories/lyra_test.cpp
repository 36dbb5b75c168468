// The focus hold over a scripted device and a manual clock: switching, the status texts and
// the unusable offset, the settling wait before a move, the mount state from two units, the
// objective check and the offset search with its bounded waits.
#include <algorithm>

#include "client/accessories/lyra.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// Opens the stored parameters to the tests. Getters such as get__IsMounted ask the device and
// store the answer, so they could not show what a switch, a move or a status text had left.
class CTestableLyra : public CLyra {
public:
    using CLyra::m_IsEnabled;
    using CLyra::m_IsMounted;
    using CLyra::m_Position;
    using CLyra::m_Status;
    using CLyra::m_Value;
};
using Lyra = CComPtr<CComObject<CTestableLyra>>;

LONG LyraStored(CKolParamImpl& member) { return member.StoredValue().lVal; }

class LyraTest : public AccessoryTest {
protected:
    // The BSTR remains the helper's own and is freed after the call. S_OK is expected even for a
    // text that is dropped as too old.
    void Status(CLyra* lyra, const std::string& text)
    {
        BSTR bstr = kp::bstr::FromUtf8(text);
        EXPECT_EQ(S_OK, lyra->_OnStatusChanged(bstr));
        SysFreeString(bstr);
    }
    // The hold status sits in the upper four bits of status byte 21, so status 4 becomes 0x40.
    void SetHoldStatus(int status) { device->SetStatusByte(21, uint8_t(status << 4)); }
    // Spreads Z over status bytes 40 to 43, highest byte first: 1000 is 0x000003E8 and becomes 0,
    // 0, 3, 0xE8. The cast to unsigned keeps the shift well defined for a negative Z.
    void SetZ(LONG z)
    {
        for (int i = 0; i < 4; ++i) device->SetStatusByte(40 + i, uint8_t(uint32_t(z) >> (24 - 8 * i)));
    }
    // The texts sent with their argument ("LYRA_ON 1"), traces cut after their name.
    std::vector<std::string> Commands()
    {
        std::vector<std::string> texts;
        for (const DeviceCall& call : device->CallsOf("SendStringData")) {
            // Without " ThreadID" in the text, find returns npos and substr keeps the whole of it.
            std::string text = call.text.substr(0, call.text.find(" ThreadID"));
            texts.push_back(call.argument == "<null>" ? text : text + " " + call.argument);
        }
        return texts;
    }
    // Counts over the calls of each kind, so queries such as "29AF" are found too, which
    // Commands() leaves out.
    int CallsWith(const std::string& text)
    {
        int count = 0;
        for (const auto& call : device->Calls()) count += call.text == text;
        return count;
    }
};

TEST_F(LyraTest, EnableAndDisableSwitchTellTheServerAndMoveTheStatus)
{
    Lyra lyra = Make<CTestableLyra>();
    EXPECT_FALSE(lyra->RequestedOn());
    // Enable derives the new status from the one before it: 2 becomes 4 here, whereas the next
    // test puts no status first and still has 0 after switching on.
    EXPECT_EQ(S_OK, lyra->put__Status(2));
    clock.now = 3000;
    EXPECT_EQ(S_OK, lyra->Enable());
    // The order matters in this comparison: the switch command first, then the server is told,
    // then the trace.
    EXPECT_EQ((std::vector<std::string>{"21B0,1,0,0", "LYRA_ON 1", "DEBUG:Lyra::Put__IsEnabled ON"}), Commands());
    EXPECT_EQ(1, LyraStored(lyra->m_IsEnabled));
    EXPECT_EQ(4, LyraStored(lyra->m_Status));
    EXPECT_TRUE(lyra->RequestedOn());
    EXPECT_EQ(3000u, lyra->EnableTick());

    device->ClearCalls();
    EXPECT_EQ(S_OK, lyra->Disable());
    EXPECT_EQ((std::vector<std::string>{"21B0,2,0,0", "LYRA_ON 0", "DEBUG:Lyra::Put__IsEnabled OFF"}), Commands());
    EXPECT_EQ(0, LyraStored(lyra->m_IsEnabled));
    EXPECT_EQ(1, LyraStored(lyra->m_Status));

    // While a recipe runs the status comes from the packed word, its nibble chosen by the request.
    device->recipe = 1;
    // The word holds a 5 and a 3. With the hold requested on, the 5 is taken, both by Enable and
    // by the status getter.
    device->lyraAllStatus = 0x0503;
    EXPECT_EQ(S_OK, lyra->Enable());
    EXPECT_EQ(5, LyraStored(lyra->m_Status));
    LONG status = 0;
    EXPECT_EQ(S_OK, lyra->get__Status(&status));
    EXPECT_EQ(5, status);
    EnumStatus on = EnumStatus(-1);
    EXPECT_EQ(S_OK, lyra->get__IsEnabled(&on));
    EXPECT_EQ(EnumStatus(1), on);

    // The device error comes back with one more bit set, 0xE0000512 as 0xE0100512. As the switch
    // failed, the stored state has to stay on.
    device->SetResult("21B0,2,0,0", HRESULT(0xE0000512));
    EXPECT_EQ(HRESULT(0xE0100512), lyra->Disable());
    EXPECT_EQ(1, LyraStored(lyra->m_IsEnabled));
    EXPECT_EQ(HRESULT(0xE01004B9), Make<CTestableLyra>(false)->Enable());
}

TEST_F(LyraTest, StatusTextsFollowTheSwitchAndClearAnUnusableOffset)
{
    Lyra lyra = Make<CTestableLyra>();
    ASSERT_EQ(S_OK, lyra->put__Position(1500));
    clock.now = 5000;
    ASSERT_EQ(S_OK, lyra->Enable());
    // Tick 4990 lies before the switch at 5000, so the text is dropped. Were it taken, its status
    // 7 would wipe the offset of 1500.
    Status(lyra, "DEVICE VALUE: LYRA STATUS 0000004990 7");  // from before the switch
    EXPECT_EQ(0, LyraStored(lyra->m_Status));
    EXPECT_EQ(1500, LyraStored(lyra->m_Position));

    // Tick 5010 is later than the switch, so status 7 counts: the hold is stored as off, offset
    // and Value become -1, and the stamp of the switch is cleared.
    Status(lyra, "DEVICE VALUE: LYRA STATUS 0000005010 7");
    EXPECT_EQ(7, LyraStored(lyra->m_Status));
    EXPECT_EQ(0, LyraStored(lyra->m_IsEnabled));
    EXPECT_EQ(-1, LyraStored(lyra->m_Position));
    EXPECT_EQ(-1, LyraStored(lyra->m_Value));
    EXPECT_EQ(0u, lyra->EnableTick());

    // Status 5 means on, and the offset is then read from the device with a single query whose
    // first field goes to both Position and Value.
    device->SetReply("29AF", "2345,0,0,1");
    clock.now = 5100;
    Status(lyra, "DEVICE VALUE: LYRA STATUS 0000005090 5");
    EXPECT_EQ(5, LyraStored(lyra->m_Status));
    EXPECT_EQ(1, LyraStored(lyra->m_IsEnabled));
    EXPECT_EQ(1, CallsWith("29AF"));
    EXPECT_EQ(2345, LyraStored(lyra->m_Position));
    EXPECT_EQ(2345, LyraStored(lyra->m_Value));
    // The stamp is the clock when the text arrived, 5100, and not the tick 5090 written in it.
    EXPECT_EQ(5100u, lyra->StatusTick());

    // This form of text has no tick and sets the status as well.
    Status(lyra, "DEVICE VALUE: LYRA LOCKED_ACC B0 3");
    EXPECT_EQ(3, LyraStored(lyra->m_Status));
}

TEST_F(LyraTest, MoveWaitsUntil100msAfterTheLastStatusChange)
{
    Lyra lyra = Make<CTestableLyra>();
    clock.now = 900;
    Status(lyra, "DEVICE VALUE: LYRA STATUS 0000000900 2");
    clock.now = 1000;
    Status(lyra, "DEVICE VALUE: LYRA STATUS 0000001000 4");
    EXPECT_EQ(1000u, lyra->StatusTick());
    // The hook notes the clock at the moment the move goes out. The rfind from position 0 is a
    // test for the prefix.
    DWORD sentAt = 0;
    device->onCall = [&](const DeviceCall& call) {
        if (call.text.rfind("21AF", 0) == 0) sentAt = clock.now;
    };
    // The last change was at 1000, so the move may go out at 1100. Asked for at 1030, it has to
    // wait the remaining 70 ms; the earlier change at 900 no longer counts.
    clock.now = 1030;
    EXPECT_EQ(S_OK, lyra->put__Position(500));
    EXPECT_EQ(1100u, sentAt);
    EXPECT_EQ(500, LyraStored(lyra->m_Position));

    // A busy controller is polled every 50 ms.
    int polls = 0;
    // The first two reads of status byte 17 show busy (0x80) and the third shows 0, which makes
    // three polls with two sleeps between them. The 100 ms after the last status change are
    // already over and add no sleep.
    device->onCall = [&](const DeviceCall& call) {
        if (call.text == "STL:17") device->SetStatusByte(17, ++polls < 3 ? 0x80 : 0);
    };
    const int sleeps = clock.sleeps;
    EXPECT_EQ(S_OK, lyra->put__Position(600));
    EXPECT_EQ(3, polls);
    EXPECT_EQ(sleeps + 2, clock.sleeps.load());
    // The hook refers to locals of this test, so it is taken off before they go out of scope.
    device->onCall = nullptr;
}

TEST_F(LyraTest, MountedOnlyWhenOffsetAndSwitchSaySo)
{
    struct Case {
        const char* name;
        HRESULT offsetResult;
        const char* switchReply;
        HRESULT switchResult;
        HRESULT expected;
        EnumStatus mounted;
    };
    // An absent unit, whether offset or switch, is a valid answer: S_OK and not mounted. Any other
    // failure shown here, including a reply of three fields, returns an error and leaves the state
    // unknown at -1.
    const Case cases[] = {
        {"offset absent", HRESULT(0xE00004BC), "1,4,0,1", S_OK, S_OK, EnumStatus(0)},
        {"both", S_OK, "1,4,0,1", S_OK, S_OK, EnumStatus(1)},
        {"switch absent", S_OK, "", HRESULT(0xE11004BE), S_OK, EnumStatus(0)},
        {"switch failing", S_OK, "", HRESULT(0xE0000512), HRESULT(0xE0100512), EnumStatus(-1)},
        {"short switch reply", S_OK, "1,4,0", S_OK, HRESULT(0xE01004B5), EnumStatus(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lyra lyra = Make<CTestableLyra>();
        // The device is shared by the cases, so each one sets both replies and both results;
        // otherwise an error from the case before would remain.
        device->SetReply("29AF", "1200,0,0,1");
        device->SetResult("29AF", c.offsetResult);
        device->SetReply("29B0", c.switchReply);
        device->SetResult("29B0", c.switchResult);
        // None of the cases expects -2, so a getter that failed to write its argument would be
        // noticed.
        EnumStatus mounted = EnumStatus(-2);
        EXPECT_EQ(c.expected, lyra->get__IsMounted(&mounted));
        EXPECT_EQ(c.mounted, mounted);
        EXPECT_EQ(LONG(c.mounted), LyraStored(lyra->m_IsMounted));
    }

    // The switch reply also carries the switch state and the status.
    Lyra lyra = Make<CTestableLyra>();
    device->SetResult("29AF", S_OK);
    device->SetResult("29B0", S_OK);
    // A first field of 2 means switched off, and the second is the status. Status 7 makes the
    // offset unusable, so Position and Value end at -1 although 29AF still answers 1200.
    device->SetReply("29B0", "2,7,0,1");
    EnumStatus mounted;
    EXPECT_EQ(S_OK, lyra->get__IsMounted(&mounted));
    EXPECT_EQ(0, LyraStored(lyra->m_IsEnabled));
    EXPECT_EQ(7, LyraStored(lyra->m_Status));
    EXPECT_EQ(-1, LyraStored(lyra->m_Position));
    EXPECT_EQ(-1, LyraStored(lyra->m_Value));
}

TEST_F(LyraTest, OffsetRangeFromBindingAndLimitsFromTheCurrentOffset)
{
    // Scripted before the object is made, because the range is read while it is being bound. The
    // fields used are the first, second and fourth: 100, 30000 and 5.
    device->SetReply("28AF", "100,30000,1,5");
    Lyra lyra = Make<CTestableLyra>();
    // Registering lets Pump deliver the broadcasts back to this object, and that delivery is what
    // raises the info events below.
    device->Register(lyra);
    LONG value = 0;
    EXPECT_EQ(S_OK, lyra->get__LowerLimit(&value));
    EXPECT_EQ(100, value);
    EXPECT_EQ(S_OK, lyra->get__UpperLimit(&value));
    EXPECT_EQ(30000, value);
    EXPECT_EQ(S_OK, lyra->get__Resolution(&value));
    EXPECT_EQ(5, value);
    EXPECT_EQ(30000, lyra->m_Position.Upper());

    VARIANT upper;
    ASSERT_EQ(S_OK, lyra->get_UpperLimit(&upper));
    ASSERT_EQ(S_OK, events.Watch(upper));
    // The limit text carries no offset. The object takes its current one, 20000, as the new upper
    // limit and applies it to Value too.
    ASSERT_EQ(S_OK, lyra->put__Position(20000));
    Status(lyra, "DEVICE VALUE: LYRA LIMIT STATUS 2");
    EXPECT_EQ(S_OK, lyra->get__UpperLimit(&value));
    EXPECT_EQ(20000, value);
    EXPECT_EQ(20000, lyra->m_Value.Upper());
    EXPECT_EQ(0, events.infoEvents.load());  // until the broadcast comes back
    EXPECT_EQ(1, device->Pump());
    EXPECT_EQ(1, events.infoEvents.load());

    // The nosepiece's broadcast re-reads the range.
    Status(lyra, "DEVICE VALUE: LYRA INFO CHANGED");
    EXPECT_EQ(S_OK, lyra->get__UpperLimit(&value));
    // The range read again from the device replaces the limit of 20000 that the text had set.
    EXPECT_EQ(30000, value);
    EXPECT_EQ(1, device->Pump());
    EXPECT_EQ(2, events.infoEvents.load());
    // Undone before the object goes away at the end of the test.
    device->Unregister(lyra);
    VariantClear(&upper);
}

TEST_F(LyraTest, ObjectiveSupportComesFromTheObjectiveInTheLightPath)
{
    // The codes stand in the order of the positions: 20 at position 1 and 305 at position 2.
    device->SetReply("19A0", "20,305,0,0,0,0");
    // The two description replies differ in just their tenth field: the 1 here makes the objective
    // usable for the hold, the 2 below does not.
    device->SetReply("0BE0,6", "--------,0,-,-,-,0,0.00,-,0,1,-,v1.00");
    device->SetReply("09E0,20", "--------,0,-,-,-,0,0.00,-,0,2,-,v1.00");
    struct Case {
        uint8_t nosepiece;  // status byte 6
        bool capable;
        int codeQueries;  // of "19A0"
    };
    // The position starts at bit 2 of the byte, so position 2 is 8, and bit 7 marks turning,
    // giving 0x88. Turning, no position and position 7 are settled from the byte alone, without
    // asking for the codes.
    const Case cases[] = {
        {2 << 2, true, 1},        // position 2: custom objective 305
        {1 << 2, false, 1},       // position 1: factory objective 20
        {0x80 | 2 << 2, false, 0},  // turning
        {0, false, 0},            // no position
        {7 << 2, false, 0},       // beyond the six positions
    };
    Lyra lyra = Make<CTestableLyra>();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.nosepiece));
        device->SetStatusByte(6, c.nosepiece);
        device->ClearCalls();
        EXPECT_EQ(c.capable, lyra->IsObjectiveLyraCapable());
        EXPECT_EQ(c.codeQueries, CallsWith("19A0"));
    }
    device->SetStatusByte(6, 2 << 2);
    EXPECT_TRUE(lyra->IsObjectiveLyraCapable());
    // One description query has been made since the last ClearCalls, which came before the final
    // case above.
    EXPECT_EQ(1, CallsWith("0BE0,6"));
    // A failed code query turns into a plain false, as the method has no way to return the error.
    device->SetResult("19A0", HRESULT(0xE0000512));
    EXPECT_FALSE(lyra->IsObjectiveLyraCapable());
}

TEST_F(LyraTest, SearchEndsWhenTheStatusNeverSettles)
{
    Lyra lyra = Make<CTestableLyra>();
    // Status 4 never changes in this test, so each search can end by its time limit alone.
    SetHoldStatus(4);
    // A timeout of 0 stands for the default of 10000 ms.
    for (LONG timeout : {300, 0}) {
        SCOPED_TRACE(timeout);
        const DWORD start = clock.now;
        EXPECT_EQ(HRESULT(0xE01004B7), lyra->SearchPosition(timeout));
        const DWORD waited = clock.now - start;
        EXPECT_GE(waited, DWORD(timeout > 0 ? timeout : 10000));
        // The search may overrun its limit a little, but by less than 20 ms on the manual clock.
        EXPECT_LT(waited, DWORD(timeout > 0 ? timeout : 10000) + 20);
    }
    const auto sent = Commands();
    // The calls are not cleared between the two searches, so the 200 moves are their sum.
    EXPECT_EQ(200, int(std::count_if(sent.begin(), sent.end(), [](const std::string& t) { return t.rfind("21AF", 0) == 0; })));
}

TEST_F(LyraTest, SearchMovesToTheLineThroughTheTwoProbes)
{
    struct Case {
        const char* name;
        LONG probe1, probe2;  // Z after the first and second settling
        std::vector<std::string> moves;  // after the scan
    };
    // The target is Z 1000 and the first probe is taken at offset 800. Z 900 is too low, so the
    // second is taken at 850 and gives 960. That is 60 for 50 of offset, so the missing 40 need 33
    // more: 883. From above the same sum gives 717. Equal probes define no line to follow, and
    // 1003 is close enough, so both stop at 850.
    const Case cases[] = {
        {"both below", 900, 960, {"21AF,850,0,0", "21AF,883,0,0"}},
        {"both above", 1100, 1040, {"21AF,750,0,0", "21AF,717,0,0"}},
        {"equal probes", 900, 900, {"21AF,850,0,0"}},
        {"second in focus", 900, 1003, {"21AF,850,0,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lyra lyra = Make<CTestableLyra>();
        SetHoldStatus(0);
        SetZ(1000);
        int zReads = 0;
        device->onCall = [&](const DeviceCall& call) {
            // The scan ends at offset 800, where the hold status turns to 2; switching on then
            // gives 5, which lets the search settle.
            if (call.text == "21AF,800,0,0") SetHoldStatus(2);
            if (call.text == "21B0,1,0,0") SetHoldStatus(5);
            if (call.text == "STL:40") {
                ++zReads;
                // The first read returns the Z to be regained, 1000, the second the first probe,
                // and later ones the second probe.
                SetZ(zReads == 1 ? 1000 : zReads == 2 ? c.probe1 : c.probe2);
            }
        };
        device->ClearCalls();
        EXPECT_EQ(S_OK, lyra->SearchPosition(500));
        // The hook refers to this round's zReads, so it must be gone before the round ends.
        device->onCall = nullptr;
        std::vector<std::string> moves;
        bool scanned = false;
        for (const std::string& text : Commands()) {
            // Moves up to and including 800 belong to the scan; the ones after it are compared.
            if (text == "21AF,800,0,0") scanned = true;
            else if (scanned && text.rfind("21AF", 0) == 0) moves.push_back(text);
        }
        EXPECT_TRUE(scanned);
        EXPECT_EQ(c.moves, moves);
        EXPECT_EQ("21B0,1,0,0", Commands()[Commands().size() - 2]);  // the last Enable, then "LYRA_ON 1"
    }
}

}  // namespace
}  // namespace kp::testing
