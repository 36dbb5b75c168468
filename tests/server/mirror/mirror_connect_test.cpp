// The load at connect against the simulator: copies, stamp, local answers, reconnects and a new
// program version.
#include <filesystem>

#include "platform/base/bstr.h"
#include "platform/fs/profile.h"
#include "platform/testing/sandbox.h"
#include "platform/registry/registry.h"
#include "tests/server/mirror/mirror_fixture.h"

namespace fs = std::filesystem;
using qxs::mirror::DatabaseTables;

namespace {

DatabaseTables Snapshot(qxs::mirror::DatabaseMirror& m) { return m.Tables(); }

bool SameTables(DatabaseTables& a, DatabaseTables& b)
{
    for (int t = 0; t < qxs::mirror::kTableCount; ++t)
        for (int s = 0; s < qxs::mirror::Layout(t).slots; ++s)
            if (a.At(t, s) != b.At(t, s)) {
                ADD_FAILURE() << t << ":" << s << " [" << a.At(t, s) << "] [" << b.At(t, s) << "]";
                return false;
            }
    return true;
}

}  // namespace

TEST_F(MirrorTest, FirstConnectCreatesCopiesAndAnswersLocally)
{
    Connect();
    EXPECT_EQ(Lines(UserDir() + "Initialize.txt"), std::vector<std::string>{"Version1.2.0.8"});
    for (int t = 0; t < qxs::mirror::kTableCount; ++t)
        EXPECT_TRUE(fs::exists(UserDir() + qxs::mirror::Layout(t).file)) << t;

    std::string reply;
    // Entry 170 carries the Lyra mask 1: with no Lyra unit its digit is 1.
    ASSERT_EQ(S_OK, Get("09E0,170", &reply));
    EXPECT_EQ(reply, "LWD20XP,6,-,-,-,5,0.45,-,1,1,-,v2.00");
    ASSERT_EQ(S_OK, Get("09E0,3", &reply));
    EXPECT_EQ(reply, "PLA20X,4,-,-,-,5,0.75,-,1,2,-,v1.00");
    EXPECT_TRUE(SentSinceLastCall().empty());

    // Outside the local ranges the simulator answers.
    Get("09E0,300");
    Get("0BE0,11");
    Get("OBJ0,5");
    EXPECT_EQ(SentSinceLastCall(), (std::vector<std::string>{"09E0,300", "0BE0,11", "OBJ0,5"}));

    ASSERT_EQ(S_OK, Get("OBJ0,4", &reply));
    EXPECT_EQ(reply, "Sil");
    ASSERT_EQ(S_OK, Get("FLDM", &reply));
    EXPECT_EQ(reply, "13");
    ASSERT_EQ(S_OK, Get("FLC,30", &reply));
    EXPECT_EQ(reply, "30:25,12,24");
    ASSERT_EQ(S_OK, Get("0BE0,1", &reply));
    EXPECT_EQ(reply, "--------,0,-,-,-,0,0.00,-,0,0,-,v1.00");

    auto first = Snapshot(Mirror());
    ASSERT_EQ(1, Reconnect());
    auto second = Snapshot(Mirror());
    EXPECT_TRUE(SameTables(first, second));
}

TEST_F(MirrorTest, CondenserUploadIsStoredAndSurvivesReconnect)
{
    Connect();
    ASSERT_EQ(S_OK, Send("03E2,1", "CND-B"));
    std::string reply;
    ASSERT_EQ(S_OK, Get("0BE2,1", &reply));
    EXPECT_EQ(reply, "CND-B,v1.00");
    ASSERT_EQ(1, Reconnect());
    ASSERT_EQ(S_OK, Get("0BE2,1", &reply));
    EXPECT_EQ(reply, "CND-B,v1.00");
    const std::vector<std::string> lines = Lines(UserDir() + "Condensers.txt");
    ASSERT_EQ(lines.size(), 7u + 11u);
    EXPECT_EQ(lines[7], "=========");
    EXPECT_EQ(lines[8], "CND-B,v1.00");
}

TEST_F(MirrorTest, RefusedCustomCondenserReadsLeaveTheFileAsTheFirstConnectLeftIt)
{
    // The simulator refuses every read of a custom condenser.
    std::vector<std::string> ini = Lines(kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini");
    for (std::string& line : ini)
        if (line.rfind("0x0BE2=", 0) == 0) line = "0x0BE2=5,30,100,1,0,0,";
    Write(kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini", ini);
    Connect();
    const std::vector<std::string> first = Lines(UserDir() + "Condensers.txt");
    ASSERT_EQ(first.size(), 18u);
    EXPECT_EQ(first[8], "-----");
    ASSERT_EQ(1, Reconnect());
    ASSERT_EQ(1, Reconnect());
    EXPECT_EQ(Lines(UserDir() + "Condensers.txt"), first);
}

TEST_F(MirrorTest, VersionChangeKeepsCustomLinesBacksUpCalibrationAndDropsLampData)
{
    Connect();
    device_->ClosePort();
    // The user's own state under an older program version.
    Write(UserDir() + "Initialize.txt", {"Version1.0.0.0"});
    std::vector<std::string> objectives = Lines(UserDir() + "ObjectiveNames.txt");
    objectives.insert(objectives.begin() + 5, "USERLINE,1,-,-,-,1,0.10,-,1,0,-,v1.00");
    std::vector<std::string> custom;
    for (int i = 0; i < 30; ++i) custom.push_back(i == 0 ? "=========" : "MINE" + std::to_string(i) + ",v1.00");
    Write(UserDir() + "BarrierFilterNames.txt", [&] {
        std::vector<std::string> b = Lines(MasterDir() + "BarrierFilterNames.txt");
        b.insert(b.end(), custom.begin(), custom.end());
        return b;
    }());
    Write(UserDir() + "ObjectiveNames.txt", objectives);
    Write(UserDir() + "Ch1.cal", {"0.0,0.0", "1.0,90.0"});
    std::filesystem::create_directories(UserDir() + "OldAOM/001");
    std::filesystem::create_directories(UserDir() + "OldAOM/007");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\LampData", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);

    ASSERT_EQ(1, device_->OpenPort());
    EXPECT_EQ(Lines(UserDir() + "Initialize.txt"), std::vector<std::string>{"Version1.2.0.8"});
    // The objective file is the master again (the user line before the marker is gone).
    const std::vector<std::string> now = Lines(UserDir() + "ObjectiveNames.txt");
    const std::vector<std::string> master = Lines(MasterDir() + "ObjectiveNames.txt");
    ASSERT_GE(now.size(), master.size());
    EXPECT_TRUE(std::equal(master.begin(), master.end(), now.begin()));
    EXPECT_TRUE(std::find(now.begin(), now.end(), objectives[5]) == now.end());
    // At most 22 lines were kept from the first marker on: the custom marker and 21 more.
    const std::vector<std::string> barrier = Lines(UserDir() + "BarrierFilterNames.txt");
    EXPECT_TRUE(std::find(barrier.begin(), barrier.end(), "MINE10,v1.00") == barrier.end());
    std::string reply;
    ASSERT_EQ(S_OK, Get("09E8,21", &reply));
    EXPECT_EQ(reply, "BA460-500,v1.00");
    // The calibration files: the user's went to the next backup folder, the masters replaced them.
    EXPECT_EQ(Lines(UserDir() + "OldAOM/008/Ch1.cal"), (std::vector<std::string>{"0.0,0.0", "1.0,90.0"}));
    EXPECT_EQ(Lines(UserDir() + "Ch1.cal"), Lines(MasterDir() + "Ch1.cal"));
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kavro\\DoZud\\LampData", 0, KEY_READ, &key));
}

TEST_F(MirrorTest, ACacheDropOfAnElementTableMakesTheMirrorLoadThatTableAgain)
{
    qxs::CKavroQxDevice& d = Connect();
    qxs::DeviceControllerLink& link = Feature().Link();
    // The open's load read every element table.
    for (int t = 0; t < 5; ++t) ASSERT_EQ(link.LoadedMarker(t), "TRUE") << t;
    d.InvalidateCache("0BE2");
    EXPECT_EQ(link.LoadedMarker(1), "");
    for (int t : {0, 2, 3, 4}) EXPECT_EQ(link.LoadedMarker(t), "TRUE") << t;
    // The next read of the table's custom entries loads it again.
    ASSERT_EQ(S_OK, Get("0BE2,1"));
    EXPECT_EQ(link.LoadedMarker(1), "TRUE");
}

// The counts GetLongData gives for the element tables: the controller's own count, -1 for a read
// that fails, plus the entries the mirror's files hold beyond it. The simulator reads its settings
// once per process, so each firmware is a test of its own.
class MirrorCounts : public MirrorTest {
protected:
    struct Added {
        int objectives, condensers, filters;
    };
    HRESULT LongRead(const char* query, LONG* value)
    {
        BSTR q = kp::bstr::FromUtf8(query);
        const HRESULT hr = static_cast<IKavroQxDevice*>(device_)->GetLongData(nullptr, q, value);
        SysFreeString(q);
        return hr;
    }
    void Check(const char* firmware, bool filterBlockReadFails, Added added)
    {
        std::vector<std::string> ini = Lines(kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini");
        std::string section;
        for (std::string& line : ini) {
            if (!line.empty() && line[0] == '[') section = line;
            const size_t eq = line.find('=');
            if (section.rfind("[Version]", 0) == 0 && eq != std::string::npos)
                line = line.substr(0, eq + 1) + firmware + ",0x0000,ABA,";
            if (filterBlockReadFails && line.rfind("0x09E5=", 0) == 0) line = "0x09E5=5,30,100,1,0,0,";
        }
        Write(kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini", ini);
        Connect();
        const struct {
            const char* query;
            int added;
        } counts[] = {{"09E1", added.objectives}, {"09E3", added.condensers}, {"09E5", added.filters},
                      {"09E7", added.filters},     {"09E9", added.filters}};
        for (const auto& c : counts) {
            std::string own;
            const bool fails = filterBlockReadFails && std::string(c.query) == "09E5";
            ASSERT_EQ(!fails, SUCCEEDED(Bare(c.query, &own))) << c.query;
            LONG value = 0;
            EXPECT_EQ(!fails, SUCCEEDED(LongRead(c.query, &value))) << c.query;
            EXPECT_EQ(value, (fails ? -1 : std::stol(own)) + c.added) << c.query;
        }
    }
};

// The shipped masters hold 6 objectives and 4 of each filter kind past the controller's catalogue.
TEST_F(MirrorCounts, OlderFirmwareCountsTheObjectivesAndFiltersOfTheFiles) { Check("V1.00", false, {6, 0, 4}); }

// From firmware V5.10 on the controller counts the filter entries itself.
TEST_F(MirrorCounts, FirmwareV510CountsOnlyTheObjectivesOfTheFiles) { Check("V5.10", false, {6, 0, 0}); }

TEST_F(MirrorCounts, AFailedCountReadIsMinusOnePlusTheFilesEntries) { Check("V1.00", true, {6, 0, 4}); }

// An update that stops at a list file it cannot open never learns what lies beyond the catalogue:
// the counts are the controller's own.
TEST_F(MirrorCounts, AnUpdateThatStopsAtAMissingListFileAddsNothing)
{
    fs::remove(MasterDir() + "ObjectiveTypes.txt");
    int opened = -1;
    Connect(&opened);
    EXPECT_EQ(0, opened);
    for (const char* query : {"09E1", "09E5"}) {
        std::string own;
        ASSERT_EQ(S_OK, Bare(query, &own)) << query;
        LONG value = 0;
        EXPECT_EQ(S_OK, LongRead(query, &value)) << query;
        EXPECT_EQ(value, std::stol(own)) << query;
    }
}
