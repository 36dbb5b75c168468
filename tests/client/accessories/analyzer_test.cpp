// The analyzer over a scripted device: finding its block in a lower-place cassette, inserting
// and extracting it, and following the cassettes' status texts.
#include "client/accessories/analyzer.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

// Makes the protected parameter members public, so that a test can compare what the analyzer has
// stored with what its methods return.
class CTestableAnalyzer : public CAnalyzer {
public:
    using CAnalyzer::m_IsInserted;
    using CAnalyzer::m_IsMounted;
    using CAnalyzer::m_Value;
};
using Analyzer = CComPtr<CComObject<CTestableAnalyzer>>;

LONG AnalyzerStored(CKolParamImpl& member) { return member.StoredValue().lVal; }

class AnalyzerTest : public AccessoryTest {
protected:
    // Cassette 1 in the lower place at `position`, the analyzer block (code 1) at 4.
    void CassetteOne(int position, const char* codes = "5,6,7,1,8,9")
    {
        // The first field is the position and the fourth the place, 1 for lower and 2 for upper.
        // The code list has one entry per position, counted from 1.
        device->SetReply("29A3", std::to_string(position) + ",0,0,1");
        device->SetReply("19A3", codes);
    }
    void Status(CAnalyzer* analyzer, const char* text)
    {
        BSTR bstr = kp::bstr::FromUtf8(text);
        EXPECT_EQ(S_OK, analyzer->_OnStatusChanged(bstr));
        SysFreeString(bstr);
    }
};

// Insert remembers where the cassette stood. It starts at 2 with the block at 4, so Insert sends a
// turn to 4 and Extract a turn back to 2. The replies are changed by hand between the calls
// because they set where the cassette is reported to stand.
TEST_F(AnalyzerTest, InsertTurnsToTheBlockAndExtractTurnsBack)
{
    Analyzer analyzer = Make<CTestableAnalyzer>();
    CassetteOne(2);
    EXPECT_EQ(S_OK, analyzer->Insert());
    EXPECT_EQ((std::vector<std::string>{"21A3,4,0,0"}), Sent());
    EXPECT_EQ(1, AnalyzerStored(analyzer->m_IsInserted));
    EXPECT_EQ(1, AnalyzerStored(analyzer->m_Value));
    EXPECT_EQ("A3", analyzer->AnalyzerCassette());

    CassetteOne(4);
    EXPECT_EQ(S_OK, analyzer->Extract());
    EXPECT_EQ((std::vector<std::string>{"21A3,4,0,0", "21A3,2,0,0"}), Sent());
    EXPECT_EQ(0, AnalyzerStored(analyzer->m_IsInserted));
    EXPECT_EQ(0, AnalyzerStored(analyzer->m_Value));

    // Standing elsewhere, the analyzer is out already: nothing is sent.
    CassetteOne(5);
    EXPECT_EQ(S_OK, analyzer->Extract());
    EXPECT_EQ(2u, Sent().size());
    // A value of -1 asks for neither state: the result is S_FALSE and nothing is sent.
    EXPECT_EQ(S_FALSE, analyzer->put__IsInserted(EnumStatus(-1)));
    EXPECT_EQ(2u, Sent().size());
}

TEST_F(AnalyzerTest, ExtractWithNothingRememberedTurnsToTheNextPosition)
{
    Analyzer analyzer = Make<CTestableAnalyzer>();
    // The block sits at 6, the last position, and no Insert has stored a place to return to. The
    // next position wraps round to 1. Writing 0 to the value acts as an extraction.
    CassetteOne(6, "2,2,2,2,2,1");
    EXPECT_EQ(S_OK, analyzer->put__Value(0));
    EXPECT_EQ((std::vector<std::string>{"21A3,1,0,0"}), Sent());
    EXPECT_EQ(0, AnalyzerStored(analyzer->m_IsInserted));
}

TEST_F(AnalyzerTest, BlockIsFoundOnlyInASuccessfulCodeRead)
{
    Analyzer analyzer = Make<CTestableAnalyzer>();
    CassetteOne(2);
    // The reply still lists the block's code, but the read itself fails, so the list must not be
    // used. Insert and Extract then both return E01004B9, send nothing and leave the inserted
    // state unknown at -1.
    device->SetResult("19A3", HRESULT(0xE00004B7));
    EXPECT_EQ(HRESULT(0xE01004B9), analyzer->Insert());
    EXPECT_EQ(HRESULT(0xE01004B9), analyzer->Extract());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(-1, AnalyzerStored(analyzer->m_IsInserted));

    auto unlinked = Make<CTestableAnalyzer>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->Insert());
    // Starts at 0 so that the -1 checked below must have been written by the getter, which reports
    // an unknown state with S_OK.
    EnumStatus mounted = EnumStatus(0);
    EXPECT_EQ(S_OK, unlinked->get__IsMounted(&mounted));
    EXPECT_EQ(EnumStatus(-1), mounted);
}

TEST_F(AnalyzerTest, MountCheckLooksAtTheLowerCassetteOnly)
{
    struct Case {
        const char* state1;  // "29A3"
        const char* codes1;  // "19A3"
        EnumStatus mounted;
        bool asksCassette2;
    };
    // Cassette 2 is set up in the lower place with code 1 at every position. The second case still
    // gives 0, because a lower cassette 1 without the block settles the question. In the last case
    // the read of cassette 2 fails too, and the answer is -1.
    const Case cases[] = {
        {"4,0,0,1", "5,6,7,1,8,9", EnumStatus(1), false},  // at the block: inserted
        {"2,0,0,1", "5,6,7,8,9,10", EnumStatus(0), false},  // lower, no block: cassette 2 unasked
        {"2,0,0,2", "5,6,7,1,8,9", EnumStatus(1), true},    // upper place: cassette 2 holds it
        {"2,0,0", "5,6,7,1,8,9", EnumStatus(-1), true},     // no state
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state1);
        Analyzer analyzer = Make<CTestableAnalyzer>();
        device->SetReply("29A3", c.state1);
        device->SetReply("19A3", c.codes1);
        device->SetReply("29A4", "3,0,0,1");
        device->SetReply("19A4", "1,1,1,1,1,1");
        device->SetResult("29A4", std::string(c.state1) == "2,0,0" ? HRESULT(0xE00004BC) : S_OK);
        // Forgets earlier calls, so the search for "29A4" below sees only what get__IsMounted
        // asks.
        device->ClearCalls();
        EnumStatus mounted = EnumStatus(0);
        EXPECT_EQ(S_OK, analyzer->get__IsMounted(&mounted));
        EXPECT_EQ(c.mounted, mounted);
        EXPECT_EQ(LONG(c.mounted), AnalyzerStored(analyzer->m_IsMounted));
        bool asked = false;
        for (const DeviceCall& call : device->Calls()) asked |= call.text == "29A4";
        EXPECT_EQ(c.asksCassette2, asked);
    }
    Analyzer analyzer = Make<CTestableAnalyzer>();
    CassetteOne(4);
    EnumStatus mounted = EnumStatus(0);
    EXPECT_EQ(S_OK, analyzer->get__IsMounted(&mounted));
    // The mount check also finds the cassette standing at the block, so it records the block as
    // inserted and stores its cassette and position.
    EXPECT_EQ(1, AnalyzerStored(analyzer->m_IsInserted));
    EXPECT_EQ("A3", analyzer->AnalyzerCassette());
    EXPECT_EQ(4, analyzer->AnalyzerPosition());
}

TEST_F(AnalyzerTest, CassettePositionTextsSetIsInserted)
{
    Analyzer analyzer = Make<CTestableAnalyzer>();
    VARIANT inserted, value;
    ASSERT_EQ(S_OK, analyzer->get_IsInserted(&inserted));
    ASSERT_EQ(S_OK, analyzer->get_Value(&value));
    ASSERT_EQ(S_OK, events.Watch(inserted));
    ASSERT_EQ(S_OK, events.Watch(value));
    VariantClear(&inserted);
    VariantClear(&value);

    CassetteOne(4);
    Status(analyzer, "DEVICE VALUE: FILTERBLOCKCASSETTE1 POSITION 4");
    EXPECT_EQ(1, AnalyzerStored(analyzer->m_IsInserted));
    EXPECT_EQ(1, AnalyzerStored(analyzer->m_Value));
    // One event each from IsInserted and Value. The next text changes both again, which makes 4.
    EXPECT_EQ(2, events.valueEvents.load());
    // The device would still reply 4 here; the position 3 in the text decides, and the block at 4
    // counts as out.
    Status(analyzer, "DEVICE VALUE: FILTERBLOCKCASSETTE1 POSITION 3");
    EXPECT_EQ(0, AnalyzerStored(analyzer->m_IsInserted));
    EXPECT_EQ(4, events.valueEvents.load());

    // A cassette in the upper place, or texts about nothing it follows, change nothing.
    device->SetReply("29A4", "4,0,0,2");
    device->SetReply("19A4", "1,1,1,1,1,1");
    Status(analyzer, "DEVICE VALUE: FILTERBLOCKCASSETTE2 POSITION 1");
    Status(analyzer, "DEVICE VALUE: NOSEPIECE POSITION 0000001000 1");
    EXPECT_EQ(0, AnalyzerStored(analyzer->m_IsInserted));
    EXPECT_EQ(4, events.valueEvents.load());

    // Info changed looks at the cassette's own position and sets IsMounted.
    CassetteOne(4);
    // This text carries no position, so the 4 comes from the device's reply.
    Status(analyzer, "FILTERBLOCKCASSETTE1 DRIVE: INFO CHANGED");
    EXPECT_EQ(1, AnalyzerStored(analyzer->m_IsInserted));
    EXPECT_EQ(1, AnalyzerStored(analyzer->m_IsMounted));
    Status(analyzer, "DEVICE VALUE: FILTERBLOCKCASSETTE2 ISMOUNTED 2");
    EXPECT_EQ("A4", analyzer->AnalyzerCassette());
}

}  // namespace
}  // namespace kp::testing
