// The nosepiece over a scripted device: finding its unit (A1, then A0), the range read at
// binding, moves on the unit found, its two settings and its status texts.
#include "client/accessories/nosepiece.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// Makes the stored parameters public, so a test can compare what binding, a move or a text left
// there. A getter such as get__IsMounted would run the mount check and overwrite it.
class CTestableNosepiece : public CNosepiece {
public:
    using CNosepiece::m_IsMounted;
    using CNosepiece::m_LowerLimit;
    using CNosepiece::m_Position;
    using CNosepiece::m_Resolution;
    using CNosepiece::m_UpperLimit;
    using CNosepiece::m_Value;
    using CNosepiece::m_ZLimited;
};
using Nosepiece = CComPtr<CComObject<CTestableNosepiece>>;

LONG NosepieceStored(CKolParamImpl& member) { return member.StoredValue().lVal; }

// The unit code an objective was handed (its own commands always address A0).
struct ObjectivePeek : CObjective {
    // Naming the member through the derived class gives access to it, and the resulting pointer
    // works on a plain CObjective; no ObjectivePeek is ever created. The static_cast is not
    // checked at run time, so the interface passed in has to belong to a CObjective.
    static std::string CodeOf(IObjective* objective)
    {
        constexpr auto code = &ObjectivePeek::m_strDeviceCode;
        return static_cast<CObjective&>(*objective).*code;
    }
};

// The answer scripted for a unit that is not there. The mount check treats it as a finding and
// goes on to the next unit.
constexpr HRESULT kNoAccessory = HRESULT(0xE00004BC);

class NosepieceTest : public AccessoryTest {
protected:
    void Status(CNosepiece* nosepiece, const char* text)
    {
        BSTR bstr = kp::bstr::FromUtf8(text);
        EXPECT_EQ(S_OK, nosepiece->_OnStatusChanged(bstr));
        SysFreeString(bstr);
    }
    // Looks through the recorded calls of each kind, so a query counts as well as a command.
    bool Asked(const char* text)
    {
        for (const DeviceCall& call : device->Calls())
            if (call.text == text) return true;
        return false;
    }
    // Keeps to the texts sent as status data, which leaves out queries and moves.
    std::vector<std::string> Broadcasts()
    {
        std::vector<std::string> texts;
        for (const DeviceCall& call : device->CallsOf("SendStatusData")) texts.push_back(call.text);
        return texts;
    }
};

TEST_F(NosepieceTest, MountCheckAsksA1FirstAndHandsTheCodeToEveryObjective)
{
    // Has to be scripted before Make, because the mount check runs during binding. The first field
    // is the position, the fourth the mounted flag.
    device->SetReply("29A1", "2,1,0,1");
    Nosepiece nosepiece = Make<CTestableNosepiece>();
    EXPECT_EQ("A1", nosepiece->DeviceCode());
    // A1 answered as mounted, so A0 is not asked at all.
    EXPECT_FALSE(Asked("29A0"));
    EXPECT_EQ(1, NosepieceStored(nosepiece->m_IsMounted));
    EXPECT_EQ(2, NosepieceStored(nosepiece->m_Position));
    // The range is read from the unit just found, which is why the mount check has to come first.
    EXPECT_TRUE(Asked("28A1"));
    CComPtr<IObjectives> objectives;
    ASSERT_EQ(S_OK, nosepiece->get_Objectives(&objectives));
    for (LONG i = 1; i <= 6; ++i) {
        CComPtr<IObjective> objective;
        ASSERT_EQ(S_OK, objectives->get_Item(i, &objective));
        EXPECT_EQ("A1", ObjectivePeek::CodeOf(objective));
        BSTR cookie = nullptr;
        EXPECT_EQ(S_OK, objective->get__LockCookie(&cookie));
        EXPECT_EQ("C1", Utf8(cookie));
        SysFreeString(cookie);
    }
    device->ClearCalls();
    EXPECT_EQ(S_OK, nosepiece->put__Position(4));
    EXPECT_EQ(S_OK, nosepiece->Forward());
    EXPECT_EQ(S_OK, nosepiece->Reverse());
    // Moves go to the unit found, A1: the 21 command with the target position, the 22 commands
    // with a step of +1 or -1.
    EXPECT_EQ((std::vector<std::string>{"21A1,4,0,0", "22A1,1,0,0", "22A1,-1,0,0"}), Sent());
    EXPECT_EQ(4, NosepieceStored(nosepiece->m_Position));
}

TEST_F(NosepieceTest, MountCheckCases)
{
    struct Case {
        const char* name;
        HRESULT resultA1;
        const char* replyA1;
        HRESULT resultA0;
        const char* replyA0;
        HRESULT expected;
        EnumStatus mounted;
        const char* code;
        LONG position;
    };
    // A0 is asked once A1 is absent or reports flag 0. If both are absent, the call succeeds with
    // not mounted and position 1. Otherwise A0's outcome decides: flag 0, a short reply or a
    // timeout is an error and leaves the code empty. The position of a reply is stored even then:
    // with flag 0 on both, A0's 5 is what remains, and "2,1,0" leaves 2.
    const Case cases[] = {
        {"A1 absent, A0 at 3", kNoAccessory, "", S_OK, "3,1,0,1", S_OK, EnumStatus(1), "A0", 3},
        {"both flag 0", S_OK, "4,1,0,0", S_OK, "5,1,0,0", HRESULT(0xE01004B5), EnumStatus(0), "", 5},
        {"both absent", kNoAccessory, "", HRESULT(0xE00004BF), "", S_OK, EnumStatus(0), "", 1},
        {"A0 short", kNoAccessory, "", S_OK, "2,1,0", HRESULT(0xE01004B5), EnumStatus(0), "", 2},
        {"A0 times out", kNoAccessory, "", HRESULT(0xE00004B7), "", HRESULT(0xE01004B7), EnumStatus(0), "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetResult("29A1", c.resultA1);
        device->SetReply("29A1", c.replyA1);
        device->SetResult("29A0", c.resultA0);
        device->SetReply("29A0", c.replyA0);
        Nosepiece nosepiece = Make<CTestableNosepiece>();
        // Not one of the expected states, so the check shows that the getter wrote its argument on
        // the error paths too.
        EnumStatus mounted = EnumStatus(-1);
        EXPECT_EQ(c.expected, nosepiece->get__IsMounted(&mounted));
        EXPECT_EQ(c.mounted, mounted);
        EXPECT_EQ(LONG(c.mounted), NosepieceStored(nosepiece->m_IsMounted));
        EXPECT_EQ(c.code, nosepiece->DeviceCode());
        EXPECT_EQ(c.position, NosepieceStored(nosepiece->m_Position));
        EXPECT_EQ(c.position, NosepieceStored(nosepiece->m_Value));
    }
    // Without a device link both the mount check and a move are refused with the same error.
    auto unlinked = Make<CTestableNosepiece>(false);
    EnumStatus mounted = EnumStatus(-1);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->get__IsMounted(&mounted));
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->put__Position(2));
}

TEST_F(NosepieceTest, RangeReadAtBindingLimitsValueAndPosition)
{
    device->SetReply("29A0", "1,1,0,1");
    device->SetResult("29A1", kNoAccessory);
    // Lower limit 1, upper limit 4 and, from the fourth field, resolution 2.
    device->SetReply("28A0", "1,4,1,2");
    Nosepiece nosepiece = Make<CTestableNosepiece>();
    EXPECT_EQ(1, NosepieceStored(nosepiece->m_LowerLimit));
    EXPECT_EQ(4, NosepieceStored(nosepiece->m_UpperLimit));
    EXPECT_EQ(2, NosepieceStored(nosepiece->m_Resolution));
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = 6;
    CComVariant position;
    ASSERT_EQ(S_OK, nosepiece->get_Position(&position));
    // The query leaves the pointer null if the object lacks the interface, hence the ASSERT before
    // its use.
    CComQIPtr<IKolParameter> parameter(position.pdispVal);
    ASSERT_TRUE(parameter);
    // The 6 lies above the limit read at binding, so it is cut to 4 and that is sent. The result
    // has its top bit clear: it counts as success but differs from S_OK, so a caller can tell that
    // the value was changed.
    EXPECT_EQ(HRESULT(0x60020002), parameter->put_Value(v));
    EXPECT_EQ(4, NosepieceStored(nosepiece->m_Position));
    EXPECT_EQ((std::vector<std::string>{"21A0,4,0,0"}), Sent());
}

TEST_F(NosepieceTest, IsMountedTextSetsTheCode)
{
    device->SetReply("29A1", "2,1,0,1");
    Nosepiece nosepiece = Make<CTestableNosepiece>();
    // Binding had found A1. The text decides anew: 1 selects A0, 2 selects A1, and another number
    // such as 3 clears the code and makes the mount state unknown.
    Status(nosepiece, "DEVICE VALUE: NOSEPIECE ISMOUNTED 1");
    EXPECT_EQ("A0", nosepiece->DeviceCode());
    EXPECT_EQ(1, NosepieceStored(nosepiece->m_IsMounted));
    Status(nosepiece, "DEVICE VALUE: NOSEPIECE ISMOUNTED 3");
    EXPECT_EQ("", nosepiece->DeviceCode());
    EXPECT_EQ(-1, NosepieceStored(nosepiece->m_IsMounted));
    // With the code cleared there is no unit to address, so the move is refused.
    EXPECT_EQ(HRESULT(0xE01004B9), nosepiece->put__Position(3));
    Status(nosepiece, "DEVICE VALUE: NOSEPIECE ISMOUNTED 2");
    EXPECT_EQ("A1", nosepiece->DeviceCode());
}

TEST_F(NosepieceTest, PositionTextsAfterTheLastMoveAndTheLyraBroadcast)
{
    device->SetReply("29A1", "1,1,0,1");
    Nosepiece nosepiece = Make<CTestableNosepiece>();
    clock.now = 5000;
    EXPECT_EQ(S_OK, nosepiece->put__Position(3));
    device->ClearCalls();
    // Tick 4990 is older than the move at 5000, so this text must not put the position back to 2.
    Status(nosepiece, "DEVICE VALUE: NOSEPIECE POSITION 0000004990 2");
    EXPECT_EQ(3, NosepieceStored(nosepiece->m_Position));
    // The move changed Position alone. Value still has the 1 from binding and waits for a text
    // that is accepted.
    EXPECT_EQ(1, NosepieceStored(nosepiece->m_Value));
    EXPECT_TRUE(Broadcasts().empty());

    // Position 0 is stored in both members, but without an objective in place the focus hold is
    // not told.
    Status(nosepiece, "DEVICE VALUE: NOSEPIECE POSITION 0000005010 0");
    EXPECT_EQ(0, NosepieceStored(nosepiece->m_Position));
    EXPECT_EQ(0, NosepieceStored(nosepiece->m_Value));
    EXPECT_TRUE(Broadcasts().empty());
    Status(nosepiece, "DEVICE VALUE: NOSEPIECE POSITION 0000005020 5");
    EXPECT_EQ(5, NosepieceStored(nosepiece->m_Position));
    EXPECT_EQ(5, NosepieceStored(nosepiece->m_Value));
    // This is the text on which the focus hold reads its offset range again, so it follows an
    // accepted position other than 0.
    EXPECT_EQ((std::vector<std::string>{"DEVICE VALUE: LYRA INFO CHANGED"}), Broadcasts());
}

TEST_F(NosepieceTest, SettingTextsRereadAndBroadcast)
{
    Nosepiece nosepiece = Make<CTestableNosepiece>();
    device->ClearCalls();
    // A flag of 0 means nothing was changed, so there is neither a read nor a broadcast.
    Status(nosepiece, "DEVICE VALUE: NOSEPIECE SETTING IS MODIFIED 0");
    EXPECT_TRUE(device->Calls().empty());
    Status(nosepiece, "DEVICE VALUE: NOSEPIECE SETTING IS MODIFIED 1");
    Status(nosepiece, "DEVICE VALUE: NOSEPIECE ZLIMITED SETTING IS MODIFIED 1");
    std::vector<std::string> texts;
    for (const DeviceCall& call : device->Calls()) texts.push_back(call.text);
    // The two texts cause three reads, each followed by its own broadcast, so the listeners hear
    // of a change after the new setting has been read.
    EXPECT_EQ((std::vector<std::string>{"19A0", "NOSEPIECE DRIVE: INFO CHANGED", "1BA0", "NOSEPIECE DRIVE: INFO CHANGED",
                                        "1AA0", "NOSEPIECE DRIVE: INFO CHANGED"}),
              texts);
    VARIANT position;
    ASSERT_EQ(S_OK, nosepiece->get_Position(&position));
    ASSERT_EQ(S_OK, events.Watch(position));
    VariantClear(&position);
    // The same text coming back is what raises the info event on the watched position.
    Status(nosepiece, "NOSEPIECE DRIVE: INFO CHANGED");
    EXPECT_EQ(1, events.infoEvents.load());
}

TEST_F(NosepieceTest, ZLimitationAndFocusCompensation)
{
    Nosepiece nosepiece = Make<CTestableNosepiece>();
    device->SetReply("1AA0", "1");
    EnumStatus value = EnumStatus(-1);
    EXPECT_EQ(S_OK, nosepiece->get__ZLimited(&value));
    EXPECT_EQ(EnumStatus(1), value);
    EXPECT_EQ(1, NosepieceStored(nosepiece->m_ZLimited));
    // This setting is read from unit AB and not from the nosepiece's own. A 3 is neither off nor
    // on and is refused.
    device->SetReply("1AAB", "3");
    EXPECT_EQ(HRESULT(0xE01004B5), nosepiece->get__IsFocusCompensation(&value));
    device->ClearCalls();
    EXPECT_EQ(S_OK, nosepiece->put__ZLimited(EnumStatus(0)));
    EXPECT_EQ(0, NosepieceStored(nosepiece->m_ZLimited));
    EXPECT_EQ(S_OK, nosepiece->MemorizeFocusPosition());
    const auto calls = device->Calls();
    // Checked with ASSERT because the lines below index into the list.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("12A0", calls[0].text);
    // The limitation travels as a separate argument, while the focus command has its value within
    // the text.
    EXPECT_EQ("0", calls[0].argument);
    EXPECT_EQ("11AB,1", calls[1].text);
}

}  // namespace
}  // namespace kp::testing
