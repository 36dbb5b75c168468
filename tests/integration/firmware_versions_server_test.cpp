// What the server switches on by the controller's firmware works against the simulator that
// reports it: the shipped settings and each version the server tells apart, through the server
// program and a client. Mounting the database's additional entries, keep-Z, the focus hold's
// signals and the preset counts.
#include <cctype>
#include <cstdio>
#include <string>

#include "tests/integration/installed_masters.h"
#include "tests/integration/library_server_fixture.h"

namespace {

// The simulator's shipped catalogues end at record 8.
constexpr LONG kShippedCatalogue = 9;

// A controller from V5.10 on holds the additional entries in its own catalogue: records up to
// the last additional code, the ones between them empty.
std::string Records(int from, int to, const char* empty)
{
    std::string lines;
    char key[8];
    for (int i = from; i <= to; ++i) {
        std::snprintf(key, sizeof key, "%03d=", i);
        lines += std::string(key) + empty + "\n";
    }
    return lines;
}

void GiveCataloguesTheAdditionalEntries()
{
    using kp::testing::AddSimulatorRecords;
    AddSimulatorRecords("QxFilterBlock.ini", "FilterBlockList",
                        Records(9, 26, "---------,-----,") +
                            "027=CFP,CFP,\n028=YFP,YFP,\n029=TXRED,TXRED,\n030=CY5,CY5,\n");
    AddSimulatorRecords("QxEXfilter.ini", "EXFilterList",
                        Records(9, 21, "---------") + "022=BP426-446\n023=BP490-510\n024=BP540-580\n025=BP620-640\n");
    AddSimulatorRecords("QxBAfilter.ini", "BAFilterList",
                        Records(9, 20, "---------") + "021=BA460-500\n022=BA520-550\n023=BA600-650\n024=BA660-700\n");
}

class FirmwareVersions : public kp::testing::LibraryServerTest, public ::testing::WithParamInterface<const char*> {
protected:
    FirmwareVersions() : LibraryServerTest({.root = false}) {}
    void SetUp() override
    {
        LibraryServerTest::SetUp();
        if (HasFatalFailure()) return;
        kp::testing::InstallDatabaseMasters();
        const std::string firmware = GetParam();
        if (firmware != "shipped") {
            for (const char* unit : {"0", "1"})
                kp::testing::SetSimulatorSetting("Version", unit, firmware + ",0x0000,ABA,");
            if (firmware >= "V5.10") GiveCataloguesTheAdditionalEntries();
        }
        ASSERT_EQ(S_OK, MakeRoot(root));
    }
    HRESULT Send(const std::string& command) { return root->SendData(CComBSTR(kp::text::ToUtf16(command).c_str())); }
};

TEST_P(FirmwareVersions, EveryFeatureSwitchedOnWorksAgainstTheSimulator)
{
    // The server's rules, read from what the simulator reports.
    const std::string main = Reply("0801"), unit1 = Reply("0811");
    const bool v500 = main >= "V5.00" && unit1 >= "V5.00";
    const bool v510 = main >= "V5.10";
    if (std::string(GetParam()) != "shipped") {
        ASSERT_EQ(GetParam(), main);
    }

    // Each kind of additional entry mounts and reads back by its own code.
    const struct {
        const char* mount;
        const char* read;
    } mounts[] = {{"11A0,1,2,3,4,5,171", "19A0"},
                  {"11A3,1,30,3,4,5,6", "19A3"},
                  {"11A5,25,2,3,4,5,6,7,8", "19A5"},
                  {"11A6,24,2,3,4,5,6,7,8", "19A6"}};
    for (const auto& m : mounts) {
        const std::string mount = m.mount;
        EXPECT_EQ(S_OK, Send(mount)) << mount;
        EXPECT_EQ(mount.substr(5), Reply(m.read)) << mount;
    }

    // Keep-Z and the focus hold's signals from V5.00 on; refused, and not sent, before.
    const struct {
        const char* set;
        const char* report;
        int field;
        const char* value;
    } features[] = {{"0500_ZDRIVE_KEEP_POS,1,5,100", "0500_ZDRIVE_KEEP_POS", 0, "1"},
                    {"0500_LYRA_SIGNAL_OUTPUT,1", "1BB0,1", 1, "1"},
                    {"0500_LYRA_SIGNAL_LED,4095", "1BB0,6", 1, "4095"}};
    for (const auto& f : features) {
        const HRESULT hr = Send(f.set);
        if (!v500) {
            EXPECT_TRUE(FAILED(hr)) << f.set;
            continue;
        }
        EXPECT_EQ(S_OK, hr) << f.set;
        std::string reply = Reply(f.report);
        for (int i = 0; i < f.field; ++i) reply.erase(0, reply.find(',') + 1);
        EXPECT_EQ(f.value, reply.substr(0, reply.find(','))) << f.set << ": " << Reply(f.report);
    }
    if (v500) {
        EXPECT_EQ(S_OK, Send("0500_ZDRIVE_KEEP_POS,0,-1,-1"));
    }

    // The preset counts take in the additional entries: from the mirror before V5.10, from the
    // controller's own catalogue after.
    CComPtr<IDatabase> database;
    ASSERT_EQ(S_OK, root->get_Database(&database));
    const struct {
        HRESULT (IDatabase::*get)(LONG*);
        const char* query;
        LONG added;
        bool mirrorCounts;
    } counts[] = {{&IDatabase::get_PresetObjectives, "09E1", 6, true},
                  {&IDatabase::get_PresetFilterBlocks, "09E5", 4, !v510},
                  {&IDatabase::get_PresetExcitationFilters, "09E7", 4, !v510},
                  {&IDatabase::get_PresetBarrierFilters, "09E9", 4, !v510}};
    for (const auto& c : counts) {
        LONG count = -1;
        EXPECT_EQ(S_OK, ((*database).*c.get)(&count)) << c.query;
        EXPECT_EQ(Query(c.query) + (c.mirrorCounts ? c.added : 0), count) << c.query;
        EXPECT_GE(count, kShippedCatalogue + c.added) << c.query << ": the additional entries are not counted";
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, FirmwareVersions, ::testing::Values("shipped", "1.0.0", "V5.00", "V5.10"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
