// The mirror's files and custom slots over a scripted controller: real files in the sandbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "framework/errors/error_codes.h"
#include "platform/testing/sandbox.h"
#include "server/mirror/database_mirror.h"
#include "tests/server/mirror/database_mirror_access.h"

namespace fs = std::filesystem;
using namespace qxs::mirror;

namespace {

// Stands in for the controller: queries go to the test's `answer` function, and with none set they
// are refused with E_FAIL. Queries and sends are recorded before their result is decided, so
// refused ones show up in the lists too.
class FakeLink : public ControllerLink {
public:
    HRESULT Query(const std::string& command, std::string& reply) override
    {
        queries.push_back(command);
        if (answer) return answer(command, reply);
        return E_FAIL;
    }
    HRESULT Read(const std::string& command, std::string& reply) override { return Query(command, reply); }
    HRESULT SendDirect(const std::string& c, const std::string& a) override { return Sent(c, a); }
    HRESULT Send(const std::string& c, const std::string& a) override { return Sent(c, a); }
    HRESULT Sent(const std::string& c, const std::string& a)
    {
        // An empty argument adds no comma, so a send without data shows as the bare command.
        // Recording comes first, which makes the list's size the number of this send: the first
        // one compares as 1, and a `failingSend` of 0 matches none.
        sends.push_back(a.empty() ? c : c + "," + a);
        return sends.size() == failingSend ? HRESULT(0xE00004BB) : S_OK;
    }
    void PostText(const std::string& text) override { texts.push_back(text); }
    void PostDeferredSend(const std::string& c) override { deferred.push_back(c); }
    std::string Cached(const std::string& code) override { return cache[code]; }
    void SetCached(const std::string& code, const std::string& text) override { cache[code] = text; }
    std::string& LoadedMarker(int table) override { return markers[size_t(table)]; }
    int FocusHoldUnitType() override { return focusHoldType; }
    bool FirmwareV510() override { return false; }
    bool SecondCassette() override { return second; }
    void Log(const char*, const std::string& text) override { logs.push_back(text); }

    std::function<HRESULT(const std::string&, std::string&)> answer;
    std::vector<std::string> queries, texts, logs, sends, deferred;
    std::map<std::string, std::string> cache;
    bool second = false;
    size_t failingSend = 0;  // the n-th send (from 1) fails
    std::array<std::string, 5> markers;
    int focusHoldType = 0;
};

class MirrorFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        paths_.user = kp::testing::Sandbox::Root() + "/user/Qx/";
        paths_.master = kp::testing::Sandbox::Root() + "/master/Qx/";
        paths_.program = kp::testing::Sandbox::Root() + "/none";
        fs::create_directories(paths_.user);
        fs::create_directories(paths_.master);
        // copy_file without options throws when the target exists, so the sandbox must hold no
        // masters from an earlier test.
        for (const auto& e : fs::directory_iterator(QX_MASTERS_DIR))
            fs::copy_file(e.path(), paths_.master + e.path().filename().string());
        // No program to stamp: the empty stamp is current, so no version merge runs.
        Write(paths_.user + "Initialize.txt", {""});
    }
    static std::vector<std::string> Lines(const std::string& path)
    {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    static void Write(const std::string& path, const std::vector<std::string>& lines)
    {
        std::ofstream out(path, std::ios::trunc);
        for (const std::string& l : lines) out << l << '\n';
    }

    // The element masters cut to their catalogue and followed by `additional` entries per table,
    // then the connect-time load over them, as an open runs it; what it asked is forgotten.
    void LoadWithAdditional(DatabaseMirror& m, const std::map<int, std::vector<std::string>>& additional)
    {
        const std::pair<int, int> catalogue[] = {{kObjectives, kFirstAdditionalObjective},
                                                 {kFilterBlocks, kFirstAdditionalFilterBlock},
                                                 {kExcitationFilters, kFirstAdditionalExcitationFilter},
                                                 {kBarrierFilters, kFirstAdditionalBarrierFilter}};
        for (const auto& [table, first] : catalogue) {
            const std::string master = paths_.master + Layout(table).file;
            std::vector<std::string> lines = Lines(master);
            // The line index is the entry's code. Cutting at the first additional code makes the
            // `additional` entries start exactly there: the first objective passed in gets code
            // 166, the first filter block 27. A shorter master would be padded with empty lines
            // and keep that numbering.
            lines.resize(size_t(first));
            if (auto a = additional.find(table); a != additional.end())
                lines.insert(lines.end(), a->second.begin(), a->second.end());
            Write(master, lines);
        }
        // A failed ASSERT leaves only this helper, and the test goes on. Sends and the cache are
        // not cleared below, so tests that check sends rely on the load making none.
        ASSERT_EQ(S_OK, m.UpdateCachedParam());
        link_.queries.clear();
        link_.texts.clear();
        link_.logs.clear();
    }

    FakeLink link_;
    MirrorPaths paths_;
};

}  // namespace

TEST_F(MirrorFiles, WrittenFilesReadBackIntoTheSameTables)
{
    DatabaseMirror m(link_, paths_);
    link_.answer = [](const std::string&, std::string&) { return E_FAIL; };
    ASSERT_EQ(S_OK, m.UpdateCachedParam());
    // A custom filter slot with slot 300 empty still sits behind its marker; component slots too.
    m.Tables().At(kExcitationFilters, 303) = "EXC-3,v1.00";
    m.Tables().At(kExcitationFilters, 312) = "EXC-C,v1.00";
    m.Tables().At(kDichroicMirrors, 301) = "DM-X,a,b";
    ASSERT_TRUE(m.WriteDatabaseFile(kExcitationFilters));
    ASSERT_TRUE(m.WriteDatabaseFile(kDichroicMirrors));
    ASSERT_TRUE(m.WriteDatabaseFile(kFilterCodes));
    const std::vector<std::string> ex = Lines(m.UserFile(kExcitationFilters));
    // After the 26 lines below the marker come 22 more: the marker, ten custom slots, a second
    // marker and ten component slots. Slot 303 is therefore at 26 + 1 + 3 = 30, and slot 312 at 37
    // + 1 + 2 = 40.
    ASSERT_EQ(ex.size(), 26u + 22u);
    EXPECT_EQ(ex[26], "=========");
    EXPECT_EQ(ex[30], "EXC-3,v1.00");
    EXPECT_EQ(ex[37], "====2====");
    EXPECT_EQ(ex[40], "EXC-C,v1.00");
    EXPECT_EQ(Lines(m.UserFile(kFilterCodes))[32], "300:0,0,0");

    // Custom lines come back through the controller; with it refusing plainly, filter slots
    // read back their empty record, and the rest of each table is as written.
    DatabaseMirror again(link_, paths_);
    ASSERT_EQ(S_OK, again.UpdateCachedParam());
    for (int t : {int(kDichroicMirrors), int(kFilterCodes), int(kObjectiveTypes), int(kFocusHoldTypes)})
        for (int s = 0; s < Layout(t).slots; ++s) EXPECT_EQ(again.Tables().At(t, s), m.Tables().At(t, s)) << t << ":" << s;
    for (int s = 0; s < 300; ++s) EXPECT_EQ(again.Tables().At(kObjectives, s), m.Tables().At(kObjectives, s));
    // Component slots come back from the file even while the controller refuses, unlike the custom
    // slots in front of them.
    EXPECT_EQ(again.Tables().At(kExcitationFilters, 312), "EXC-C,v1.00");
}

TEST_F(MirrorFiles, UnreachableControllerKeepsTheUsersCustomLines)
{
    std::vector<std::string> objectives = Lines(paths_.master + "ObjectiveNames.txt");
    objectives.push_back("=========");
    for (int i = 0; i < 10; ++i) objectives.push_back("USR" + std::to_string(i) + ",1,x,y,z,2,0.40,w,1,2,u,v1.00");
    Write(paths_.user + "ObjectiveNames.txt", objectives);
    link_.answer = [](const std::string& c, std::string&) {
        return c.rfind("0BE", 0) == 0 ? HRESULT(0xE00004BE) : E_FAIL;
    };
    DatabaseMirror m(link_, paths_);
    ASSERT_EQ(S_OK, m.UpdateCachedParam());
    // The table gets a placeholder while the file keeps the user's lines. A filter block's
    // placeholder ends in v1.01 here, where a plain refusal gives v1.00.
    EXPECT_EQ(m.Tables().At(kObjectives, 300), kUnreachableObjectiveRecord);
    EXPECT_EQ(m.Tables().At(kFilterBlocks, 305), "-----,v1.01");
    EXPECT_EQ(Lines(paths_.user + "ObjectiveNames.txt"), objectives);
    EXPECT_EQ(link_.texts, std::vector<std::string>{"DEVICE VALUE: LYRA FOCUS SENSITIVITY 50"});

    // Reachable again: the controller's entry is the same element, the file's full record stays.
    link_.answer = [](const std::string& c, std::string& reply) {
        if (c.rfind("0BE0,", 0) != 0) return E_FAIL;
        // Entry numbers count from 1 and custom slots from 300, so 0BE0,2 asks for slot 301 and is
        // answered with USR1.
        reply = "USR" + std::to_string(std::stoi(c.substr(5)) - 1) + ",1,2,1,2,0.40";
        return S_OK;
    };
    // A new mirror has only the file to start from, so the fields absent from the reply, such as
    // x, y and z, must have come from there.
    DatabaseMirror back(link_, paths_);
    ASSERT_EQ(S_OK, back.UpdateCachedParam());
    EXPECT_EQ(back.Tables().At(kObjectives, 301), "USR1,1,x,y,z,2,0.40,w,1,2,u,v1.00");
}

// A file of one line is rebuilt from the controller: the count from 09E7, then the names from
// 09E6. A line's position is the element's code, so an entry that cannot be read needs a
// placeholder line to keep the later ones in place.
TEST_F(MirrorFiles, OneLineElementFileIsRegeneratedKeepingCodes)
{
    Write(paths_.user + "ExcitationFilterNames.txt", {"ONLY,v1.00"});
    link_.answer = [](const std::string& c, std::string& reply) {
        if (c == "09E7") {
            reply = "20";
            return S_OK;
        }
        if (c.rfind("09E6,", 0) != 0) return E_FAIL;
        const int e = std::stoi(c.substr(5));
        if (e == 5) return HRESULT(0xE01104B9);
        reply = "EX" + std::to_string(e);
        return S_OK;
    };
    DatabaseMirror m(link_, paths_);
    ASSERT_EQ(S_OK, m.UpdateCachedParam());
    const std::vector<std::string> lines = Lines(paths_.user + "ExcitationFilterNames.txt");
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[4], "EX4,v1.00");
    // The refusal of entry 5 also costs entries 6 to 9, though the link would answer them. Names
    // resume at 20 - 10 = 10, so the last ten entries of the count are filled.
    for (int e = 5; e <= 20 - 11; ++e) EXPECT_EQ(lines[size_t(e)], "---------,v1.00") << e;
    for (int e = 10; e < 20; ++e) EXPECT_EQ(lines[size_t(e)], "EX" + std::to_string(e) + ",v1.00");
    EXPECT_EQ(m.Tables().At(kExcitationFilters, 19), "EX19,v1.00");
    EXPECT_EQ(lines[20], "=========");
}

TEST_F(MirrorFiles, RegenerationThatCannotCreateItsFileKeepsTheTable)
{
    Write(paths_.user + "BarrierFilterNames.txt", {"ONLY,v1.00"});
    const std::string user = paths_.user + "BarrierFilterNames.txt";
    // The count is answered, so the rebuild goes on to create its file and fails there, since a
    // folder cannot be opened for writing. The table must then keep the line it had read before.
    link_.answer = [&](const std::string& c, std::string& reply) {
        // A folder takes the file's name while the controller is asked for the count.
        if (c == "09E9") fs::create_directory(user);
        reply = "3";
        return c == "09E9" ? S_OK : E_FAIL;
    };
    DatabaseMirror m(link_, paths_);
    ASSERT_EQ(S_OK, m.UpdateCachedParam());
    EXPECT_EQ(m.Tables().At(kBarrierFilters, 0), "ONLY,v1.00");
    EXPECT_NE(std::find(link_.logs.begin(), link_.logs.end(), "Create File Error2 " + user), link_.logs.end());
}

// Fields are counted from 0, so in the first record field 9 is the 6. The answer replaces its
// first character by a 1 or 2 that depends on the link's focus hold type: 6 gives 2 for types 0
// and 1, but 1 for type 2. Later characters stay, as in 1C. An empty field, or a record too short
// to have field 9, passes through unchanged.
TEST_F(MirrorFiles, FocusHoldDigitTakesOnlyTheFirstCharacterOfField9)
{
    DatabaseMirror m(link_, paths_);
    struct Case {
        int type;
        std::string record, answer;
    } cases[] = {
        {0, "A,1,-,-,-,2,0.5,-,1,6,-,v2.00", "A,1,-,-,-,2,0.5,-,1,2,-,v2.00"},
        {1, "A,1,-,-,-,2,0.5,-,1,6,-,v2.00", "A,1,-,-,-,2,0.5,-,1,2,-,v2.00"},
        {2, "A,1,-,-,-,2,0.5,-,1,6,-,v2.00", "A,1,-,-,-,2,0.5,-,1,1,-,v2.00"},
        {0, "A,1,-,-,-,2,0.5,-,1,1C,-,v2.00", "A,1,-,-,-,2,0.5,-,1,1C,-,v2.00"},
        {1, "A,1,-,-,-,2,0.5,-,1,4,-,v2.00", "A,1,-,-,-,2,0.5,-,1,2,-,v2.00"},
        {0, "A,1,-,-,-,2,0.5,-,1,x,-,v2.00", "A,1,-,-,-,2,0.5,-,1,1,-,v2.00"},
        {0, "A,1,-,-,-,2,0.5,-,1,,-,v2.00", "A,1,-,-,-,2,0.5,-,1,,-,v2.00"},
        {0, "SHORT,v1.00", "SHORT,v1.00"},
        {0, "", ""},
    };
    for (const Case& c : cases) {
        link_.focusHoldType = c.type;
        m.Tables().At(kObjectives, 170) = c.record;
        std::string answer;
        ASSERT_EQ(0, m.QueryLocalDatabase("09E0,170", answer));
        EXPECT_EQ(answer, c.answer) << c.record << " type " << c.type;
    }
}

TEST_F(MirrorFiles, OldFirmwareReadsCatalogueObjectivesWithDigit1AndKeepsTheirFileLines)
{
    std::vector<std::string> objectives = Lines(paths_.master + "ObjectiveNames.txt");
    objectives[3] = "ZKT58316,1,a,b,c,d,e,f,g,0,h,v1.00";
    Write(paths_.user + "ObjectiveNames.txt", objectives);
    // The second pass loads the file that the first one left, so a digit changed on disk under
    // V1.10 would also spoil the V2.00 case.
    for (const char* firmware : {"V1.10", "V2.00"}) {
        link_.answer = [firmware](const std::string& c, std::string& reply) {
            if (c != "0801") return E_FAIL;
            reply = firmware;
            return S_OK;
        };
        DatabaseMirror m(link_, paths_);
        ASSERT_EQ(S_OK, m.UpdateCachedParam());
        EXPECT_EQ(m.Tables().At(kObjectives, 3),
                  std::string(firmware) == "V1.10" ? "ZKT58316,1,a,b,c,d,e,f,g,1,h,v1.00" : objectives[3]);
        EXPECT_EQ(Lines(paths_.user + "ObjectiveNames.txt")[3], objectives[3]);
    }
}

TEST_F(MirrorFiles, CustomSlotsFollowTheControllersEntry)
{
    DatabaseMirror m(link_, paths_);
    LoadWithAdditional(m, {{kObjectives, {"ABC,1,-,-,-,2A,0.450,-,3,6,-,v2.00"}},
                           {kExcitationFilters, {"EXC-0,v1.00", "EXC-1,x,v2.00"}}});
    // A reply has fewer fields than a record, in another order: for ABD the values 2A, 3, 2 and
    // 0.45 go to fields 5, 8, 9 and 6, while x, y, z, w and u stay from the file line. ABC matches
    // the additional entry instead, keeps its spelling 0.450 and takes the digit 2 from the reply.
    // On an empty or refused reply condensers keep what the slot held, while filter blocks fall to
    // their empty record.
    struct Case {
        int table;
        std::string reply;  // "!" refused, "#" unreachable
        std::string fileLine, before, slot;
    } cases[] = {
        {kObjectives, "ABC,1,2A,3,2,0.45", "", "", "ABC,1,-,-,-,2A,0.450,-,3,2,-,v2.00"},
        {kObjectives, "ABD,1,2A,3,2,0.45", "ABD,1,x,y,z,0,0,w,0,0,u,v1.00", "", "ABD,1,x,y,z,2A,0.45,w,3,2,u,v1.00"},
        {kObjectives, "NOCOMMA", "", "", kEmptyObjectiveRecord},
        {kObjectives, "   ,1,2,3,4,5", "", "", "--------,-,-,-,-,-,-,-,-,-,-,v1.00"},
        {kObjectives, "#", "XYZ,1", "", kUnreachableObjectiveRecord},
        {kCondensers, " CND-A ", "CND-A,v1.00", "", "CND-A,v1.00"},
        {kCondensers, "CND-B", "CND-A,v1.00", "", "CND-B,v1.00"},
        {kCondensers, "", "CND-A,v1.00", "OLD,v1.00", "OLD,v1.00"},
        {kCondensers, "!", "CND-A,v1.00", "OLD,v1.00", "OLD,v1.00"},
        {kFilterBlocks, "", "ANY,v1.00", "", "-----,v1.00"},
        {kFilterBlocks, "!", "ANY,v1.00", "", "-----,v1.00"},
        {kExcitationFilters, "EXC-1", "", "", "EXC-1,x,v2.00"},
    };
    for (const Case& c : cases) {
        link_.answer = [&c](const std::string&, std::string& reply) {
            if (c.reply == "!") return E_FAIL;
            if (c.reply == "#") return HRESULT(0xE00004BE);
            reply = c.reply;
            return S_OK;
        };
        m.Tables().At(c.table, 300) = c.before;
        m.LoadCustomDatabaseEntries(c.table, 300, c.fileLine);
        EXPECT_EQ(m.Tables().At(c.table, 300), c.slot) << c.table << " [" << c.reply << "]";
    }
    // The unreachable case was the last one for objectives. Its file line is still held for slot
    // 300, though the table has only the placeholder.
    EXPECT_EQ(DatabaseMirrorAccess::CustomFileLine(m, kObjectives, 300), "XYZ,1");
}

TEST_F(MirrorFiles, RefusedMoveOfALentObjectiveChangesNothing)
{
    DatabaseMirror m(link_, paths_);
    LoadWithAdditional(m, {{kObjectives, {"LENT,1,-,-,-,2,0.40,-,1,1,-,v2.00"}}});
    // A custom slot with the same record as an additional entry counts as lent to it. LENT has
    // code 166, so the cached 300 is mapped to 166 and the loan is remembered.
    m.Tables().At(kObjectives, 300) = "LENT,1,-,-,-,2,0.40,-,1,1,-,v2.00";
    m.Tables().At(kObjectives, 301) = kEmptyObjectiveRecord;
    link_.cache["19A0"] = "300,0,0,0,0,0";
    m.MapNosepieceObjectiveCodes(link_.cache["19A0"]);
    EXPECT_EQ(link_.cache["19A0"], "166,0,0,0,0,0");
    ASSERT_EQ(DatabaseMirrorAccess::LentObjectiveCode(m, 166), 300);
    // With 2, the first upload has already gone through when the second is refused; even then
    // neither the table nor the loan may change.
    for (size_t failing : {size_t(1), size_t(2)}) {
        link_.sends.clear();
        link_.failingSend = failing;
        HRESULT hr = S_OK;
        EXPECT_EQ(1, m.ConvertObjectiveSetting("03E0,1", "MINE,1,2,1,1,0.30", &hr));
        EXPECT_EQ(hr, HRESULT(0xE00004BB));
        EXPECT_EQ(link_.sends.size(), failing);
        EXPECT_EQ(m.Tables().At(kObjectives, 301), kEmptyObjectiveRecord);
        EXPECT_EQ(DatabaseMirrorAccess::LentObjectiveCode(m, 166), 300);
    }
    link_.sends.clear();
    link_.failingSend = 0;
    HRESULT hr = S_OK;
    EXPECT_EQ(1, m.ConvertObjectiveSetting("03E0,1", "MINE,1,2,1,1,0.30", &hr));
    EXPECT_EQ(hr, S_OK);
    // The order matters: LENT has its copy in entry 2, slot 301, before MINE overwrites entry 1,
    // and only then does the nosepiece move from 300 to 301.
    EXPECT_EQ(link_.sends, (std::vector<std::string>{"03E0,2,LENT,1,2,1,1,0.40", "03E0,1,MINE,1,2,1,1,0.30",
                                                     "11A0,301,0,0,0,0,0"}));
    EXPECT_EQ(m.Tables().At(kObjectives, 301), m.Tables().At(kObjectives, 166));
    EXPECT_EQ(DatabaseMirrorAccess::LentObjectiveCode(m, 166), 301);
}

TEST_F(MirrorFiles, FilterBlockWithoutAFreeSlotKeepsItsCode)
{
    DatabaseMirror m(link_, paths_);
    LoadWithAdditional(m, {{kFilterBlocks, {"A27,v1.00", "A28,v1.00", "A29,v1.00", "CY5,v1.00"}}});
    for (int s = 300; s < 310; ++s) m.Tables().At(kFilterBlocks, s) = "U" + std::to_string(s) + ",v1.00";
    m.Tables().At(kFilterCodes, 30) = "30:999,-4,24";
    link_.second = true;
    // The second cassette holds slots 304 to 309 and the command mounts 300 to 303, so all ten
    // custom slots are in use and none can be lent to block 30. That is no error: the command
    // keeps code 30.
    link_.cache["19A4"] = "304,305,306,307,308,309";
    std::string command = "11A3,300,301,302,303,30,0";
    ASSERT_EQ(S_OK, m.PrepareMountCommand(command));
    EXPECT_EQ(command, "11A3,300,301,302,303,30,0");
    EXPECT_TRUE(link_.sends.empty());

    // With slot 303 free the block comes along, its components outside their tables do not.
    command = "11A3,300,301,302,30,0,0";
    ASSERT_EQ(S_OK, m.PrepareMountCommand(command));
    EXPECT_EQ(command, "11A3,300,301,302,303,0,0");
    // Entry 4 is slot 303; its components belong ten slots higher, at 313, which is entry 14.
    // Block 30 names 999 and -4 for the excitation filter and the dichroic mirror, so those bring
    // no upload. Only the barrier filter does, with an empty argument.
    EXPECT_EQ(link_.sends, (std::vector<std::string>{"03E4,4,CY5", "cFLC,4,313,313,313", "03E8,14"}));
}

TEST_F(MirrorFiles, LocalQueriesAndTheirRanges)
{
    DatabaseMirror m(link_, paths_);
    // The load leaves every element table's custom slots read (their markers set).
    LoadWithAdditional(m, {{kFilterBlocks, {"B27,v1.00", "B28,v1.00"}}});
    for (int s = 0; s < 5; ++s) m.Tables().At(kDichroicMirrors, s) = "DM" + std::to_string(s);
    // FLDM counts up to the first empty slot: 0 to 4 are filled and 5 is empty, so the answer is
    // 5, and DM6 and DM319 do not count.
    m.Tables().At(kDichroicMirrors, 5).clear();
    m.Tables().At(kDichroicMirrors, 6) = "DM6";
    m.Tables().At(kDichroicMirrors, 319) = "DM319";
    // Slot 305 holds the name of additional block 28, so FLC,305 answers with the codes of block
    // 28 and not with its own zeros.
    m.Tables().At(kFilterBlocks, 305) = "B28,v1.00";
    m.Tables().At(kFilterCodes, 28) = "28:1,2,3";
    m.Tables().At(kFilterCodes, 305) = "305:0,0,0";
    m.Tables().At(kObjectives, 299) = "S299";
    m.Tables().At(kObjectives, 300) = "S300";
    m.Tables().At(kObjectiveTypes, 4) = "T4";
    m.Tables().At(kExcitationFilters, 310) = "E310,v1.00";
    m.Tables().At(kBarrierFilters, 319) = "B319,v1.00";
    const std::pair<const char*, const char*> answered[] = {
        {"FLDM", "5"}, {"DMC,319", "DM319"}, {"FLC,305", "28:1,2,3"}, {"FLC,28", "28:1,2,3"},
        {"0BE0,1", "S300"}, {"0BE0,0", "S299"}, {"OBJ0,4", "T4"}, {"FLDM \r\n", "5"},
        // The filters' component entries are the mirror's alone.
        {"0BE6,11", "E310,v1.00"}, {"0BE8,20", "B319,v1.00"},
    };
    for (const auto& [query, expected] : answered) {
        std::string answer;
        EXPECT_EQ(0, m.QueryLocalDatabase(query, answer)) << query;
        EXPECT_EQ(answer, expected) << query;
    }
    // Several of these lie just past a range: 319 is the last dichroic slot, and 0BE6,21 would be
    // slot 320. The 1 says that the mirror has no answer, and the text must stay as the caller
    // passed it.
    for (const char* query :
         {"DMC,320", "FLC,310", "09E0,300", "0BE0,11", "0BE6,21", "0BE8,21", "OBJ0,5", "OBJ6,1", "0801", "09E"}) {
        std::string answer = "unchanged";
        EXPECT_EQ(1, m.QueryLocalDatabase(query, answer)) << query;
        EXPECT_EQ(answer, "unchanged");
    }
    EXPECT_TRUE(link_.queries.empty());
}

TEST_F(MirrorFiles, ClearedUploadRemountsTheFirstTurretThatHeldIt)
{
    DatabaseMirror m(link_, paths_);
    link_.cache["19A3"] = "1,302,0,0,0,0";
    link_.cache["19A4"] = "302,0,0,0,0,0";
    // Entry 3 is slot 302, and a blank name clears it. Both cached turrets hold 302, but only the
    // first is rewritten with 0 and remounted, by a deferred send.
    ASSERT_EQ(S_OK, m.StoreCustomDatabaseEntry("03E4,3", " "));
    EXPECT_EQ(m.Tables().At(kFilterBlocks, 302), "-----,v1.00");
    EXPECT_EQ(link_.deferred, std::vector<std::string>{"11A3,1,0,0,0,0,0"});
    EXPECT_EQ(link_.cache["19A3"], "1,0,0,0,0,0");
    EXPECT_EQ(link_.cache["19A4"], "302,0,0,0,0,0");
    const std::vector<std::string> lines = Lines(m.UserFile(kFilterBlocks));
    // No load has run, so there are no catalogue lines: the file is the marker and ten custom
    // slots, with slot 302 at 1 + 2 = 3.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[3], "-----,v1.00");
}

TEST_F(MirrorFiles, EntryNumbersAtTheLimitsOfAnIntNameNoSlot)
{
    DatabaseMirror m(link_, paths_);
    link_.cache["19A3"] = "1,300,0,0,0,0";
    link_.cache["19A6"] = "1,1,1,1,1,1,1,1";
    const std::vector<std::vector<std::string>> before = {Lines(m.UserFile(kBarrierFilters)),
                                                          Lines(m.UserFile(kFilterCodes))};
    // Numbers beyond the 32-bit range saturate; none becomes a slot, none is stored.
    for (const char* command : {"03E8,2147483647", "03E8,99999999999", "03E6,-2147483648"})
        m.NotifyFilterWheelModified(command, " ");
    // Entry n means a slot near 300 + n, a sum that no longer fits an int for 2147483647, so the
    // range must be checked before adding.
    for (const char* command : {"cFLC,2147483647", "cFLC,99999999999", "cFLC,-2147483648"})
        EXPECT_EQ(m.OnFilterCodeWritten(command, "1,2,3"), qxs::Internal(QXS_ERROR_INVALIDARG)) << command;
    EXPECT_FALSE(m.AbsorbsUpload("03E0,2147483647"));
    EXPECT_EQ(Lines(m.UserFile(kBarrierFilters)), before[0]);
    EXPECT_EQ(Lines(m.UserFile(kFilterCodes)), before[1]);
    EXPECT_TRUE(link_.deferred.empty());
}
