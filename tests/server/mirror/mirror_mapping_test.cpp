// Additional entries mounted through the controller's custom slots, against the simulator.
#include <algorithm>

#include "server/mirror/element_text.h"
#include "tests/server/mirror/mirror_fixture.h"

using Sent = std::vector<std::string>;

namespace {

bool Holds(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The commands that change the controller (reads left out).
Sent Writes(const Sent& sent)
{
    Sent writes;
    for (const std::string& s : sent)
        if (s.rfind("09", 0) != 0 && s.rfind("0B", 0) != 0 && s.rfind("19", 0) != 0) writes.push_back(s);
    return writes;
}

}  // namespace

TEST_F(MirrorTest, NosepieceLendsSlot300ToAnAdditionalObjective)
{
    Connect();
    ASSERT_EQ(S_OK, Send("11A0,170,0,0,0,0,0"));
    EXPECT_EQ(SentSinceLastCall(), (Sent{"03E0,1,LWD20XP,6,5,1,1,0.45", "11A0,300,0,0,0,0,0"}));
    std::string reply;
    ASSERT_EQ(S_OK, Bare("0BE0,1", &reply));
    EXPECT_EQ(reply.substr(0, 8), "LWD20XP,");
    ASSERT_EQ(S_OK, Get("19A0", &reply));
    EXPECT_EQ(reply, "170,0,0,0,0,0");
    EXPECT_TRUE(Holds(Lines(UserDir() + "ObjectiveNames.txt"), "LWD20XP,6,-,-,-,5,0.45,-,1,1,-,v2.00"));

    SentSinceLastCall();
    ASSERT_EQ(S_OK, Send("11A0,170,0,0,0,0,0"));
    EXPECT_EQ(SentSinceLastCall(), (Sent{"11A0,300,0,0,0,0,0"}));

    // A new server: the slot copy in the file maps the code back.
    Connect();
    ASSERT_EQ(S_OK, Get("19A0", &reply));
    EXPECT_EQ(reply, "170,0,0,0,0,0");
}

TEST_F(MirrorTest, RefusedObjectiveUploadFailsTheSettingAndChangesNothing)
{
    Connect();
    device_->ClosePort();
    // Entry 171 with model 0x0d, which the controller does not know.
    std::vector<std::string> lines = Lines(UserDir() + "ObjectiveNames.txt");
    std::replace(lines.begin(), lines.end(), std::string("MP25XW,c,-,-,-,d,1.10,-,3,1,-,v2.00"),
                 std::string("MP25XW,d,-,-,-,d,1.10,-,3,1,-,v2.00"));
    Write(UserDir() + "ObjectiveNames.txt", lines);
    ASSERT_EQ(1, device_->OpenPort());
    std::string before19A0;
    ASSERT_EQ(S_OK, Get("19A0", &before19A0));
    const std::vector<std::string> file = Lines(UserDir() + "ObjectiveNames.txt");
    std::string slot;
    ASSERT_EQ(S_OK, Get("0BE0,1", &slot));
    SentSinceLastCall();

    EXPECT_TRUE(FAILED(Send("11A0,171,0,0,0,0,0")));
    EXPECT_EQ(SentSinceLastCall(), (Sent{"03E0,1,MP25XW,13,13,3,1,1.10"}));
    std::string now;
    ASSERT_EQ(S_OK, Get("0BE0,1", &now));
    EXPECT_EQ(now, slot);
    EXPECT_EQ(Lines(UserDir() + "ObjectiveNames.txt"), file);
    ASSERT_EQ(S_OK, Get("19A0", &now));
    EXPECT_EQ(now, before19A0);
}

TEST_F(MirrorTest, WheelLendsSlotAndGivesItBackToItsOwnCode)
{
    PlantFirmware("1.0.0");  // a controller older than V5.10: the mirror maps the filters too
    Connect();
    ASSERT_EQ(S_OK, Send("03E6,1", "USER-EX"));
    std::string reply;
    ASSERT_EQ(S_OK, Get("09E6,1", &reply));  // renews the snapshot: the next mount takes one
    SentSinceLastCall();

    // Additional excitation filter 25 borrows slot 300, unused by this setting.
    ASSERT_EQ(S_OK, Send("11A5,25,0,0,0,0,0,0,0"));
    EXPECT_EQ(Writes(SentSinceLastCall()), (Sent{"03E6,1,BP620-640", "11A5,300,0,0,0,0,0,0,0"}));
    ASSERT_EQ(S_OK, Get("19A5", &reply));
    EXPECT_EQ(reply, "25,0,0,0,0,0,0,0");

    // Mounting 300 itself gives the user's filter back from the snapshot.
    ASSERT_EQ(S_OK, Send("11A5,300,0,0,0,0,0,0,0"));
    EXPECT_EQ(Writes(SentSinceLastCall()), (Sent{"03E6,1,USER-EX", "11A5,300,0,0,0,0,0,0,0"}));
    ASSERT_EQ(S_OK, Get("0BE6,1", &reply));
    EXPECT_EQ(reply, "USER-EX,v1.00");
    ASSERT_EQ(S_OK, Get("19A5", &reply));
    EXPECT_EQ(reply, "300,0,0,0,0,0,0,0");
}

TEST_F(MirrorTest, FilterBlockBringsItsComponentsAlongInTheMirrorOnly)
{
    PlantFirmware("1.0.0");  // a controller older than V5.10: the mirror maps the filters too
    Connect();
    ASSERT_EQ(S_OK, Send("03E4,1", "MINE"));
    SentSinceLastCall();
    ASSERT_EQ(S_OK, Send("11A3,1,30,0,0,0,0"));
    EXPECT_EQ(Writes(SentSinceLastCall()), (Sent{"03E4,2,CY5", "11A3,1,301,0,0,0,0"}));
    const std::vector<std::string> codes = Lines(UserDir() + "FilterCodes.txt");
    EXPECT_TRUE(Holds(codes, "301:311,311,311"));
    std::string reply;
    ASSERT_EQ(S_OK, Get("DMC,311", &reply));
    EXPECT_EQ(reply, "DM650");
    ASSERT_EQ(S_OK, Get("FLC,301", &reply));
    EXPECT_EQ(reply, "30:25,12,24");
    ASSERT_EQ(S_OK, Get("19A3", &reply));
    EXPECT_EQ(reply, "1,30,0,0,0,0");
    EXPECT_TRUE(Holds(Lines(UserDir() + "ExcitationFilterNames.txt"), "BP620-640,v1.00"));
}

TEST_F(MirrorTest, UploadsOutsideTheirRangesOrWithLineBreaksKeepTheFiles)
{
    Connect();
    const std::vector<std::string> names = {"ObjectiveNames.txt", "ExcitationFilterNames.txt", "FilterCodes.txt",
                                            "DichroicMirrorNames.txt", "Condensers.txt"};
    std::vector<std::vector<std::string>> before;
    for (const std::string& n : names) before.push_back(Lines(UserDir() + n));

    Send("03E0,500", "ABC,1,2,3,1,0.45,1");
    Send("03E6,500", "EXC");
    EXPECT_EQ(Send("cFLC,50", "1,2,3"), HRESULT(0xE01104BB));
    EXPECT_EQ(Send("cDMS,21", "DMX"), HRESULT(0xE01104BB));
    EXPECT_EQ(Send("cDMS,3", "========="), HRESULT(0xE01104BB));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Lines(UserDir() + names[i]), before[i]) << names[i];

    ASSERT_EQ(S_OK, Send("cDMS,3", "DM\r\nX"));
    const std::vector<std::string> mirrors = Lines(UserDir() + "DichroicMirrorNames.txt");
    EXPECT_EQ(mirrors.size(), before[3].size());
    EXPECT_TRUE(Holds(mirrors, "DM  X"));
}

TEST_F(MirrorTest, AnAbsorbedConversionSwallowsOnlyItsOwnSlotsUpload)
{
    Connect();
    ASSERT_EQ(S_OK, Send("11A0,170,0,0,0,0,0"));
    // The client uploads the very record slot 300 holds: nothing to send, the digit-1 copy of
    // slot 1 is swallowed, one for slot 2 is stored.
    ASSERT_EQ(S_OK, Send("03E0,1", "LWD20XP,6,5,1,1,0.45,0"));
    ASSERT_EQ(S_OK, Send("03E0,2", "OTHER,1,2,1,1,0.30,1"));
    std::string reply;
    ASSERT_EQ(S_OK, Get("0BE0,2", &reply));
    EXPECT_EQ(reply, "OTHER,1,2,1,1,0.30,v1.00");
    ASSERT_EQ(S_OK, Send("03E0,1", "LWD20XP,6,5,1,1,0.45,1"));
    ASSERT_EQ(S_OK, Get("0BE0,1", &reply));
    EXPECT_EQ(reply, "LWD20XP,6,-,-,-,5,0.45,-,1,1,-,v2.00");
}

// A record's hex field: digits from the first character to the first other one; eight digits
// and more wrap.
TEST(MirrorText, HexReadsDigitsUpToTheFirstOther)
{
    struct Row {
        const char* text;
        int value;
    } rows[] = {
        {"1F", 31}, {"1fz", 31}, {"", 0}, {" 1F", 0}, {"-1", 0}, {"0x10", 0}, {"7FFFFFFF", INT32_MAX},
        {"FFFFFFFF", -1}, {"123456789", 0x23456789},
    };
    for (const Row& r : rows) EXPECT_EQ(qxs::mirror::Hex(r.text), r.value) << r.text;
}
