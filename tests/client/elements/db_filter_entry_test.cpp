// Excitation filter, barrier filter and dichroic mirror entries: their position found in the
// filter-code entries, their wheel write, and the mirror's names.
#include "client/elements/db_barrier_filter.h"
#include "client/elements/db_dichroic_mirror.h"
#include "client/elements/db_excitation_filter.h"
#include "tests/client/elements/elements_fixture.h"

namespace kp::testing {
namespace {

using Strings = std::vector<std::string>;

// Entries of three classes are looked up in the same scripted "FLC,n" replies, each class
// comparing its own one of the three codes: excitation first, mirror second, barrier third. As
// every new entry clears the call log, the counts below belong to a single search.
class DbFilterEntryTest : public ElementTest {
protected:
    CComPtr<IDbDichroicMirror> Mirror(LONG code, bool linked = true)
    {
        return Entry<CDbDichroicMirror, IDbDichroicMirror>(code, linked);
    }
};

TEST_F(DbFilterEntryTest, PositionIsTheFirstFilterCodeEntryUsingTheCode)
{
    device->SetReply("FLC,1", "A:1,2,3");
    device->SetReply("FLC,2", "B:1,2,4");
    device->SetReply("FLC,3", "C:7,8,9");
    device->SetReply("FLC,4", "no colon");
    device->SetReply("FLC,5", "E:1,2,9");
    device->SetReply("FLC,6", "F:5");
    device->SetReply("FLC,7", "G:0,0,0");
    device->SetReply("FLC,8", "H:0,0,0");
    LONG position = 0;
    // Barrier code 9 is compared with the third number: entries 1 and 2 give 3 and 4, entry 3
    // gives 9. The search stops there, so entry 5, which also ends in 9, is not asked.
    EXPECT_EQ(S_OK, (Entry<CDbBarrierFilter, IDbBarrierFilter>(9)->get_Position(&position)));
    EXPECT_EQ(3, position);
    EXPECT_EQ((Strings{"GetStringData FLC,1", "GetStringData FLC,2", "GetStringData FLC,3"}), Calls());
    // Excitation code 5 is the first number of "F:5", a reply with the other two codes left out.
    EXPECT_EQ(S_OK, (Entry<CDbExcitationFilter, IDbExcitationFilter>(5)->get_Position(&position)));
    EXPECT_EQ(6, position);
    EXPECT_EQ(S_OK, Mirror(8)->get_Position(&position));
    EXPECT_EQ(3, position);
    // No ":" reads 0,0,0; a mirror searches six entries only.
    EXPECT_EQ(S_OK, Mirror(0)->get_Position(&position));
    // The middle codes of entries 1 to 3 are 2, 2 and 8; the reply without a colon counts as 0 and
    // makes entry 4 the first match for code 0.
    EXPECT_EQ(4, position);
    EXPECT_EQ(S_OK, Mirror(77)->get_Position(&position));
    EXPECT_EQ(-1, position);
    // Code 77 matches nothing, so all six entries are asked, and entries 7 and 8 stay unread.
    EXPECT_EQ(6u, device->CallsOf("GetStringData").size());

    // A bad entry number is skipped; another failure ends the search.
    device->SetResult("FLC,1", HRESULT(0xE0000518));
    // Entry 1 would have matched code 2, but it is skipped, and entry 2 with the same middle code
    // is found.
    EXPECT_EQ(S_OK, Mirror(2)->get_Position(&position));
    EXPECT_EQ(2, position);
    device->SetResult("FLC,1", HRESULT(0xE0110001));
    // The device's 0xE0110001 reaches the caller as 0xE0100001, and the position is set to -1 on
    // this path.
    EXPECT_EQ(HRESULT(0xE0100001), Mirror(2)->get_Position(&position));
    EXPECT_EQ(-1, position);
    EXPECT_EQ(HRESULT(0xE01004B9), Mirror(2, false)->get_Position(&position));
}

TEST_F(DbFilterEntryTest, FilterEntryWritesItsWheelAndTheMirrorNothing)
{
    device->SetReply("19A5", "1,2,3,4,5,6");
    EXPECT_EQ(S_OK, (Entry<CDbExcitationFilter, IDbExcitationFilter>(12)->put_Position(3)));
    // The wheel answers with six codes but is written with eight: place 3 becomes 12, and the last
    // code, 6, is repeated to fill places 7 and 8.
    EXPECT_EQ((Strings{"GetStringData 19A5", "SendStringData 11A5,1,2,12,4,5,6,6,6"}), Calls());
    device->ClearCalls();
    // A mirror accepts a position and returns S_OK without sending anything.
    EXPECT_EQ(S_OK, Mirror(12)->put_Position(3));
    EXPECT_TRUE(device->Calls().empty());
}

TEST_F(DbFilterEntryTest, MirrorNamesUseTheCodeItself)
{
    device->SetReply("DMC,305", "DM-X,v1.00");
    BSTR name = nullptr;
    EXPECT_EQ(S_OK, Mirror(305)->get_Name(&name));
    EXPECT_EQ("DM-X", Utf8(name));
    SysFreeString(name);
    EXPECT_EQ((Strings{"GetStringData DMC,305"}), Calls());
    // These codes lie just outside 0 to 319, so the name is refused before the device is asked.
    for (LONG code : {320L, -1L}) {
        EXPECT_EQ(HRESULT(0xE010051A), Mirror(code)->get_Name(&name));
        EXPECT_TRUE(device->Calls().empty());
    }

    BSTR renamed = SysAllocString(u"DM-Y");
    // Reading a mirror's name uses the code, but writing uses the custom number: 301 is sent as 2.
    EXPECT_EQ(S_OK, Mirror(301)->put_Name(renamed));
    EXPECT_EQ("SendStringData cDMS,2 [DM-Y]", Calls().at(0));
    SysFreeString(renamed);

    // A comma would be cut off when the name is read back: refused, unsent.
    BSTR comma = SysAllocString(u"DM,Y");
    device->ClearCalls();
    EXPECT_EQ(E_INVALIDARG, Mirror(301)->put_Name(comma));
    EXPECT_TRUE(device->Calls().empty());
    SysFreeString(comma);
}

}  // namespace
}  // namespace kp::testing
