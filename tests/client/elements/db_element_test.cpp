// Database entries: the code their list gives them, the turret position holding that code,
// and the position check and write.
#include "client/elements/db_condenser.h"
#include "tests/client/elements/elements_fixture.h"

namespace kp::testing {
namespace {

using Strings = std::vector<std::string>;

// Tests share one pattern: script the device's replies by query key, build an entry from its code,
// call it, then compare the result, the outputs and the call log. Building an entry clears that
// log, even an unlinked one, so a log check covers just what happened after the latest DbCondenser
// call.
class DbElementTest : public ElementTest {
protected:
    // Condenser entry `code` as its list builds it, linked unless told otherwise.
    CComPtr<IDbCondenser> DbCondenser(LONG code, bool linked = true)
    {
        return Entry<CDbCondenser, IDbCondenser>(code, linked);
    }
};

TEST_F(DbElementTest, CondenserFindsItsFirstPosition)
{
    // The reply lists the codes at positions 1 to 5. Code 17 stands at both 2 and 3, and the lower
    // one is expected; code 5 stands nowhere and gives -1.
    device->SetReply("19A2", "4,17,17,0,9");
    CComPtr<IDbCondenser> entry = DbCondenser(17);
    LONG code = 0;
    EXPECT_EQ(S_OK, entry->get_Code(&code));
    EXPECT_EQ(17, code);
    LONG position = 0;
    EXPECT_EQ(S_OK, entry->get_Position(&position));
    EXPECT_EQ(2, position);
    EXPECT_EQ(S_OK, DbCondenser(5)->get_Position(&position));
    EXPECT_EQ(-1, position);

    // No device, or no answer: unknown, not an error.
    EXPECT_EQ(S_OK, DbCondenser(17, false)->get_Position(&position));
    EXPECT_EQ(-1, position);
    device->SetResult("19A2", HRESULT(0xE0110001));
    EXPECT_EQ(S_OK, entry->get_Position(&position));
    EXPECT_EQ(-1, position);
}

TEST_F(DbElementTest, CondenserPositionCheck)
{
    device->SetReply("19A2", "4,17,17,0,9");
    CComPtr<IDbCondenser> entry = DbCondenser(17);
    struct Case {
        LONG position;
        HRESULT hr;
        EnumStatus status;
    };
    // Position 3 already holds a code, so the check says false; position 4 holds 0 and is free.
    // Position 0 also passes, while -1 and 6 lie outside the five places and fail, yet still write
    // StatusUnknown.
    for (const Case& c : {Case{3, S_OK, StatusFalse}, Case{4, S_OK, StatusTrue}, Case{0, S_OK, StatusTrue},
                          Case{6, HRESULT(0xE01004B5), StatusUnknown}, Case{-1, HRESULT(0xE01004B5), StatusUnknown}}) {
        SCOPED_TRACE(c.position);
        // The value 7 is none of the expected statuses, so a match proves that the call wrote its
        // output.
        EnumStatus status = EnumStatus(7);
        EXPECT_EQ(c.hr, entry->IsPositionValid(c.position, &status));
        EXPECT_EQ(c.status, status);
    }
    // Without a device the output must keep its old value, unlike the range failure above, which
    // overwrites it.
    EnumStatus untouched = EnumStatus(7);
    EXPECT_EQ(HRESULT(0xE01004B9), DbCondenser(17, false)->IsPositionValid(2, &untouched));
    EXPECT_EQ(EnumStatus(7), untouched);
}

TEST_F(DbElementTest, CondenserPositionWrite)
{
    device->SetReply("19A2", "4,17,17,0,9");
    CComPtr<IDbCondenser> entry = DbCondenser(17);
    // Each write reads all five codes, puts 17 at the asked position and sends the whole list
    // back. The scripted reply does not change, so every write starts from "4,17,17,0,9". Position
    // 4 turns the 0 into 17 and leaves the older 17s in place; position 7 does not exist, so the
    // list goes back unchanged and the call still succeeds.
    EXPECT_EQ(S_OK, entry->put_Position(3));
    EXPECT_EQ(S_OK, entry->put_Position(4));
    EXPECT_EQ(S_OK, entry->put_Position(7));
    EXPECT_EQ((Strings{"GetStringData 19A2", "SendStringData 11A2,4,17,17,0,9", "GetStringData 19A2",
                       "SendStringData 11A2,4,17,17,17,9", "GetStringData 19A2", "SendStringData 11A2,4,17,17,0,9"}),
              Calls());

    // Unmapped results; a failed read sends nothing.
    EXPECT_EQ(HRESULT(0xE00004B9), DbCondenser(17, false)->put_Position(1));
    device->SetResult("19A2", HRESULT(0xE0110001));
    device->ClearCalls();
    EXPECT_EQ(HRESULT(0xE0110001), entry->put_Position(1));
    EXPECT_EQ((Strings{"GetStringData 19A2"}), Calls());
}

TEST_F(DbElementTest, CustomEntryRenamesAndReadsBack)
{
    // Custom codes start at 300 and are numbered from 1 in the name queries, so 300 becomes 1 here
    // and 305 becomes 6 in the next test.
    CComPtr<IDbCondenser> entry = DbCondenser(300);
    BSTR name = SysAllocString(u"CND-B");
    EXPECT_EQ(S_OK, entry->put_Name(name));
    SysFreeString(name);
    device->SetReply("0BE2,1", "CND-B,v1.00");
    BSTR read = nullptr;
    EXPECT_EQ(S_OK, entry->get_Name(&read));
    EXPECT_EQ("CND-B", Utf8(read));
    SysFreeString(read);
    // The upload comes first and the status text follows. Both are compared letter for letter, so
    // the expected text must match exactly what is sent.
    EXPECT_EQ((Strings{"SendStringData 03E2,1 [CND-B]", "SendStatusData DEVICE DRIVE: DATABSE INFO CHANGED [1]",
                       "GetStringData 0BE2,1"}),
              Calls());
}

// The element record: its position is never applied; a catalogue entry is left as it is.
TEST_F(DbElementTest, DataRenamesCustomEntriesOnly)
{
    CComBSTR name(u"CND-C");
    // Code 12 lies below the custom range: the record is accepted with S_OK, but no rename goes
    // out.
    EXPECT_EQ(S_OK, DbCondenser(12)->put_Data(ElementData{3, name}));
    EXPECT_TRUE(device->Calls().empty());
    CComPtr<IDbCondenser> entry = DbCondenser(305);
    EXPECT_EQ(S_OK, entry->put_Data(ElementData{3, name}));
    EXPECT_EQ((Strings{"SendStringData 03E2,6 [CND-C]", "SendStatusData DEVICE DRIVE: DATABSE INFO CHANGED [1]"}),
              Calls());

    // Code 305 now stands at position 2, so the record read back must say 2 and not the 3 that was
    // passed to put_Data.
    device->SetReply("19A2", "4,305,0,0,0");
    device->SetReply("0BE2,6", "CND-C,v1.00");
    ElementData data{};
    ASSERT_EQ(S_OK, entry->get_Data(&data));
    EXPECT_EQ(2, data.ElementPosition);
    EXPECT_EQ("CND-C", Utf8(data.ElementName));
    // The record hands its name string over to the caller, who has to free it.
    SysFreeString(data.ElementName);
    EXPECT_EQ(E_POINTER, entry->get_Data(nullptr));
}

}  // namespace
}  // namespace kp::testing
