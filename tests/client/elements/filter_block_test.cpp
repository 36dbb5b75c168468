// Filter blocks: the composition read and the writes of a custom block's parts, the mounted
// block's code in its cassette unit (chosen by its port), the cassette write of a record's
// position, and the database block, which has no cassette unit.
#include "client/elements/db_filter_block.h"
#include "tests/client/elements/elements_fixture.h"

namespace kp::testing {
namespace {

using Strings = std::vector<std::string>;

// Two kinds of block are tested here: database blocks, which carry their own code, and mounted
// ones, which find theirs in a cassette unit once a port is set. Both answer composition queries
// with "FLC,n" replies, but they fill in n differently. The call log shows which unit was
// addressed and what was sent.
class FilterBlockTest : public ElementTest {
protected:
    CComPtr<IDbFilterBlock> DbFilterBlock(LONG code, bool linked = true)
    {
        return Entry<CDbFilterBlock, IDbFilterBlock>(code, linked);
    }
};

TEST_F(FilterBlockTest, CompositionReadsThreeCodesAfterTheColon)
{
    struct Case {
        const char* reply;
        CompositionData expected;
    } cases[] = {
        {"FLC:12,305,7", {12, 305, 7}},
        {"no colon 1,2,3", {0, 0, 0}},
        {"FLC:42", {42, 0, 0}},
        {"FLC:1,2,3,4", {1, 2, 3}},
    };
    CComPtr<IDbFilterBlock> block = DbFilterBlock(305);
    // Parsing begins after the colon, so digits in a reply without one are ignored. Missing codes
    // count as 0, as in "FLC:42", and a fourth number is dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        device->SetReply("FLC,305", c.reply);
        CompositionData read{};
        ASSERT_EQ(S_OK, block->get_Composition(&read));
        EXPECT_EQ(c.expected.ExcitationFilterCode, read.ExcitationFilterCode);
        EXPECT_EQ(c.expected.DichroicMirrorCode, read.DichroicMirrorCode);
        EXPECT_EQ(c.expected.BarrierFilterCode, read.BarrierFilterCode);
    }
    LONG code = 0;
    EXPECT_EQ(S_OK, block->get_DichroicMirrorCode(&code));
    // The reply of the last case, "FLC:1,2,3,4", is still in place, and the mirror is its second
    // number.
    EXPECT_EQ(2, code);
    device->SetResult("FLC,305", HRESULT(0xE0110001));
    EXPECT_EQ(HRESULT(0xE0100001), block->get_BarrierFilterCode(&code));
    // A failed read sets the code to -1, and the device's error arrives in mapped form.
    EXPECT_EQ(-1, code);
}

TEST_F(FilterBlockTest, CustomBlocksWriteTheirPartsWithCFLC)
{
    // A fresh object knows no other parts: they go as 0.
    CComPtr<IDbFilterBlock> block = DbFilterBlock(305);
    EXPECT_EQ(S_OK, block->put_BarrierFilterCode(17));
    EXPECT_EQ((Strings{"SendStringData cFLC,6 [0,0,17]"}), Calls());

    device->ClearCalls();
    // The parts are written one at a time, each message carrying all three codes as the block
    // knows them. The 17 from the write above is therefore sent twice more before the final 3
    // replaces it.
    EXPECT_EQ(S_OK, block->put_Composition(CompositionData{1, 2, 3}));
    EXPECT_EQ((Strings{"SendStringData cFLC,6 [1,0,17]", "SendStringData cFLC,6 [1,2,17]",
                       "SendStringData cFLC,6 [1,2,3]"}),
              Calls());

    // A failed first write sends nothing more.
    device->ClearCalls();
    device->SetResult("cFLC,6", HRESULT(0xE0110001));
    EXPECT_EQ(HRESULT(0xE0100001), block->put_Composition(CompositionData{4, 5, 6}));
    // The write stops at the excitation code, so the mirror and barrier codes are not attempted.
    EXPECT_EQ(1u, device->Calls().size());

    // Catalogue blocks are refused unsent, and so are blocks without a device.
    device->ClearCalls();
    CComPtr<IDbFilterBlock> catalogue = DbFilterBlock(12);
    // Code 12 is below the custom range, so both the whole composition and a single part are
    // refused with the same error.
    EXPECT_EQ(HRESULT(0xE0100515), catalogue->put_Composition(CompositionData{1, 2, 3}));
    EXPECT_EQ(HRESULT(0xE0100515), catalogue->put_ExcitationFilterCode(1));
    EXPECT_EQ(HRESULT(0xE01004B9), DbFilterBlock(305, false)->put_DichroicMirrorCode(1));
    EXPECT_TRUE(device->Calls().empty());
}

TEST_F(FilterBlockTest, PortChoosesTheCassetteUnit)
{
    CComPtr<IFilterBlock> block = FilterBlock(2);
    // No port yet: no unit to address, nothing sent.
    LONG code = 0;
    EXPECT_EQ(HRESULT(0xE01004B9), block->get_Code(&code));
    EXPECT_EQ(HRESULT(0xE01004B9), block->put_Code(5));
    EXPECT_EQ(HRESULT(0xE01004B9), block->put_FilterBlockData(FilterBlockData{{3, nullptr}, {}}));
    EXPECT_TRUE(device->Calls().empty());

    // Port1 selects the unit read with 19A3 and written with 11A3.
    EXPECT_EQ(S_OK, block->put_Port(Port1));
    device->SetReply("19A3", "11,12,13,14,15,16");
    EXPECT_EQ(S_OK, block->get_Code(&code));
    // The block sits at position 2, so the second of the six codes is its own.
    EXPECT_EQ(12, code);
    EXPECT_EQ(S_OK, block->put_Code(301));
    // A code write replaces the block's own place and sends the other five back as they were read.
    EXPECT_EQ("SendStringData 11A3,11,301,13,14,15,16", Calls().back());

    EXPECT_EQ(S_OK, block->put_Port(Port2));
    // PortNone and the value 3 are accepted with S_OK but change nothing: the next write still
    // goes to the unit of Port2.
    EXPECT_EQ(S_OK, block->put_Port(PortNone));
    EXPECT_EQ(S_OK, block->put_Port(EnumPort(3)));
    device->SetReply("19A4", "21,22,23,24,25,26");
    device->ClearCalls();
    // Code 0 is a valid code to write and empties the place.
    EXPECT_EQ(S_OK, block->put_Code(0));
    EXPECT_EQ((Strings{"GetStringData 19A4", "SendStringData 11A4,21,0,23,24,25,26"}), Calls());
    // The custom code 301 was accepted above, but 310 is refused here.
    EXPECT_EQ(HRESULT(0xE0100519), block->put_Code(310));
}

TEST_F(FilterBlockTest, RecordPositionWritesEightCassettePlaces)
{
    CComPtr<IFilterBlock> block = FilterBlock(2);
    block->put_Port(Port1);
    device->SetReply("19A3", "11,12,13,14,15,16");
    // The code mounted here (12) goes to the record's position 3; the name and the
    // composition in the record are not written.
    EXPECT_EQ(S_OK, block->put_FilterBlockData(FilterBlockData{{3, nullptr}, {7, 8, 9}}));
    // The unit is read twice: once for the code mounted here, 12, and once for the list to change.
    // Place 3 becomes 12 while place 2 keeps it, and the last code, 16, is repeated to fill eight
    // places.
    EXPECT_EQ((Strings{"GetStringData 19A3", "GetStringData 19A3", "SendStringData 11A3,11,12,12,14,15,16,16,16"}),
              Calls());
    device->ClearCalls();
    // Position 7 is refused although eight places are written, as the cassette has six positions.
    // The refusal comes after the first read, and nothing is sent.
    EXPECT_EQ(HRESULT(0xE0100518), block->put_FilterBlockData(FilterBlockData{{7, nullptr}, {}}));
    EXPECT_EQ((Strings{"GetStringData 19A3"}), Calls());
}

TEST_F(FilterBlockTest, FilterTypeFollowsTheCodeAndTheComposition)
{
    struct Case {
        const char* cassette;
        const char* composition;
        EnumFilterType expected;
    } cases[] = {
        {"0,301", "FLC:1,2,3", FilterNotMounted},  // position 2 holds 301; position 1 is asked below
        {"301,0", "FLC:0,0,0", FilterNotMounted},
        {"301,0", "FLC:4,0,0", ::ExcitationFilter},
        {"301,0", "FLC:0,5,0", DichroicMirror},
        {"301,0", "FLC:0,0,6", ::BarrierFilter},
        {"301,0", "FLC:4,0,6", ::FilterBlock},
    };
    CComPtr<IFilterBlock> block = FilterBlock(1);
    block->put_Port(Port1);
    // Code 0 at position 1 means nothing is mounted, whatever the composition says. With 301
    // there, the nonzero parts decide: none is again not mounted, one alone gives that part's
    // type, and two, as in 4,0,6, make a filter block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.composition);
        device->SetReply("19A3", c.cassette);
        // The composition of a mounted block is asked by its position, 1, and not by the code 301
        // it holds.
        device->SetReply("FLC,1", c.composition);
        EnumFilterType type = FilterUnknown;
        EXPECT_EQ(S_OK, block->get_FilterType(&type));
        EXPECT_EQ(c.expected, type);
    }
    // The database block is typed by its own code.
    CComPtr<IDbFilterBlock> entry = DbFilterBlock(7);
    device->SetReply("FLC,7", "FLC:4,5,0");
    EnumFilterType type = FilterUnknown;
    EXPECT_EQ(S_OK, entry->get_FilterType(&type));
    // The codes 4 and 5 are enough for a filter block even though the barrier code is 0.
    EXPECT_EQ(::FilterBlock, type);
    device->SetResult("FLC,7", HRESULT(0xE0110001));
    EXPECT_EQ(HRESULT(0xE0100001), entry->get_FilterType(&type));
    // The type held FilterBlock from the call before, so this proves that a failure resets it.
    EXPECT_EQ(FilterUnknown, type);
}

TEST_F(FilterBlockTest, DatabaseBlockHasNoPositionAndRenamesOnlyWithoutOne)
{
    CComPtr<IDbFilterBlock> block = DbFilterBlock(305);
    LONG position = 0;
    EXPECT_EQ(S_OK, block->get_Position(&position));
    // Having no position is not an error when reading: the call succeeds with -1. Setting one
    // fails, as the next check shows.
    EXPECT_EQ(-1, position);
    EXPECT_EQ(HRESULT(0xE01004B9), block->put_Position(2));

    CComBSTR name(u"CUBE-X");
    // A record with a nonzero position fails on that position before the name is sent, so no
    // rename is left half done.
    EXPECT_EQ(HRESULT(0xE01004B9), block->put_Data(ElementData{2, name}));
    EXPECT_TRUE(device->Calls().empty());
    // Position 0 asks for no move, so the rename goes ahead, with 305 numbered as 6. The
    // composition in the record is not written.
    EXPECT_EQ(S_OK, block->put_FilterBlockData(FilterBlockData{{0, name}, {1, 2, 3}}));
    EXPECT_EQ((Strings{"SendStringData 03E4,6 [CUBE-X]", "SendStatusData DEVICE DRIVE: DATABSE INFO CHANGED [1]"}),
              Calls());
    device->ClearCalls();
    // For a catalogue block the record is accepted, but its name is ignored.
    EXPECT_EQ(S_OK, DbFilterBlock(12)->put_Data(ElementData{0, name}));
    EXPECT_TRUE(device->Calls().empty());

    // The name is asked with the custom number 6, while the composition is asked with the full
    // code 305.
    device->SetReply("0BE4,6", "CUBE-X,v1.00");
    device->SetReply("FLC,305", "FLC:1,2,3");
    FilterBlockData data{};
    ASSERT_EQ(S_OK, block->get_FilterBlockData(&data));
    EXPECT_EQ(-1, data.Element.ElementPosition);
    EXPECT_EQ("CUBE-X", Utf8(data.Element.ElementName));
    EXPECT_EQ(2, data.Composition.DichroicMirrorCode);
    SysFreeString(data.Element.ElementName);
}

TEST_F(FilterBlockTest, ObjectiveAndFilterBlockCollectionsHoldSixPositions)
{
    // The two collections have different types, so each is cast to IDispatch to share one loop.
    for (IDispatch* collection : {static_cast<IDispatch*>(&turret->m_objectives),
                                  static_cast<IDispatch*>(&turret->m_filterBlocks)}) {
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(S_OK, collection->Invoke(0x1F, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
        EXPECT_EQ(6, result.lVal);
    }
    CComPtr<IFilterBlock> block;
    // Position 7 is one past the end and is refused, while position 6 below is the last valid one.
    EXPECT_EQ(E_FAIL, turret->m_filterBlocks.get_Item(7, &block));
    LONG position = 0;
    EXPECT_EQ(S_OK, FilterBlock(6)->get_Position(&position));
    EXPECT_EQ(6, position);
}

}  // namespace
}  // namespace kp::testing
