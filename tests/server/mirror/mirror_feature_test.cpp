// The mirror feature over a scripted controller, its masters in a folder of the sandbox: its
// moments called as the device calls them (the open, local reads, long reads, cache drops, the
// sends it keeps) and the send path's custom database chain it offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/base/bstr.h"
#include "platform/testing/sandbox.h"
#include "server/mirror/mirror_feature.h"
#include "server/send_path/custom_database_chain.h"
#include "server/send_path/send_path_device.h"
#include "tests/server/device/scripted_controller.h"

namespace fs = std::filesystem;
using namespace qxs::mirror;

namespace {

class MirrorFeatureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        paths_.user = kp::testing::Sandbox::Root() + "/feature/user/Qx/";
        paths_.master = kp::testing::Sandbox::Root() + "/feature/master/Qx/";
        paths_.program = kp::testing::Sandbox::Root() + "/feature/none";
        fs::create_directories(paths_.user);
        fs::create_directories(paths_.master);
        for (const auto& e : fs::directory_iterator(QX_MASTERS_DIR))
            fs::copy_file(e.path(), paths_.master + e.path().filename().string(), fs::copy_options::overwrite_existing);
        // No program to stamp: the empty stamp is current, so no version merge runs.
        Write(paths_.user + "Initialize.txt", {""});
        // A small fixture: each element master is its catalogue and a few additional entries.
        for (const auto& [table, lines] : kMasterLines) {
            std::vector<std::string> master = Lines(paths_.master + Layout(table).file);
            master.resize(size_t(lines));
            Write(paths_.master + Layout(table).file, master);
        }
        fake_.replies["0801"] = "V2.10";
        MakeFeature();
    }

    // A new feature over the same files, as a new device makes one.
    void MakeFeature()
    {
        feature_ = std::make_unique<qxs::MirrorFeature>(fake_, fake_, fake_, fake_, fake_, fake_, fake_, fake_, fake_, fake_,
                                                         paths_);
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

    // The open: the settings read again, as the device reads them at each open (0: S_OK).
    void Open()
    {
        ASSERT_EQ(0, feature_->ReadSettingsAtOpen());
        fake_.asked.clear();
    }
    // A read the device first offers the feature: its answer, or nullopt when it goes on to the
    // controller.
    std::optional<std::string> LocalRead(const std::string& command)
    {
        BSTR c = kp::bstr::FromUtf8(command);
        BSTR r = nullptr;
        const bool taken = feature_->TakeLocalRead(c, &r);
        std::optional<std::string> answer;
        if (taken) answer = r ? kp::bstr::ToUtf8(r) : std::string();
        SysFreeString(c);
        SysFreeString(r);
        return answer;
    }
    qxs::SendPathDevice Path()
    {
        return {fake_, fake_, fake_, fake_, fake_, fake_, fake_, fake_, fake_, fake_, feature_.get()};
    }

    // Lines kept of each element master: 6 (all), 3, 1 and 4 entries past the catalogue.
    static constexpr std::pair<int, int> kMasterLines[] = {{kObjectives, kFirstAdditionalObjective + 6},
                                                           {kFilterBlocks, kFirstAdditionalFilterBlock + 3},
                                                           {kExcitationFilters, kFirstAdditionalExcitationFilter + 1},
                                                           {kBarrierFilters, kFirstAdditionalBarrierFilter + 4}};

    ScriptedController fake_;
    MirrorPaths paths_;
    std::unique_ptr<qxs::MirrorFeature> feature_;
};

}  // namespace

TEST_F(MirrorFeatureTest, TheOpensLoadAddsTheMastersEntriesToTheControllersCounts)
{
    Open();
    EXPECT_EQ(Lines(paths_.user + Layout(kObjectives).file).size(), size_t(kFirstAdditionalObjective + 6 + 11));
    struct Case {
        const char* read;
        LONG controller, before510, from510;
    } cases[] = {
        {"09E1", 165, 171, 171},
        {"09E5", 26, 29, 26},
        {"09E7", 21, 22, 21},
        {"09E9", 20, 24, 20},
        {"09E3", 6, 6, 6},
    };
    for (int firmware510 : {0, 1}) {
        fake_.controller.firmwareV510 = firmware510;
        for (const Case& c : cases) {
            LONG value = c.controller;
            feature_->OnLongReadValue(c.read, &value);
            EXPECT_EQ(value, firmware510 ? c.from510 : c.before510) << c.read << " V5.10 " << firmware510;
        }
    }
    // A reopen reads the files again: the counts do not add up.
    Open();
    fake_.controller.firmwareV510 = 0;
    LONG value = 165;
    feature_->OnLongReadValue("09E1", &value);
    EXPECT_EQ(value, 171);
}

TEST_F(MirrorFeatureTest, LocalReadsAnswerFromTheFilesAndACacheDropAsksTheControllerAgain)
{
    fake_.replies["0BE2,1"] = "CND-A";
    Open();
    EXPECT_EQ(LocalRead("09E0,166"), Lines(paths_.master + Layout(kObjectives).file)[166]);
    EXPECT_EQ(LocalRead("0BE2,1"), "CND-A,v1.00");
    EXPECT_EQ(LocalRead("09E0,300"), std::nullopt);
    EXPECT_EQ(LocalRead("0801"), std::nullopt);
    EXPECT_TRUE(fake_.asked.empty());

    // The controller's entry changed; until the cache drops the table, the mirror answers its own.
    fake_.replies["0BE2,1"] = "CND-B";
    EXPECT_EQ(LocalRead("0BE2,1"), "CND-A,v1.00");
    feature_->OnCacheDropped("0BE4,1");
    EXPECT_EQ(LocalRead("0BE2,1"), "CND-A,v1.00");
    EXPECT_TRUE(fake_.asked.empty());
    feature_->OnCacheDropped("0BE2,1");
    EXPECT_EQ(LocalRead("0BE2,1"), "CND-B,v1.00");
    EXPECT_NE(std::find(fake_.asked.begin(), fake_.asked.end(), "0BE2,1"), fake_.asked.end());
}

TEST_F(MirrorFeatureTest, RecordsASendChangedAreKeptThroughTheChainAndAfterTheSend)
{
    Open();
    // A condenser the controller took: the device hands it on after the send.
    feature_->AfterSucceeded("03E2,1", "CND-B");
    EXPECT_EQ(LocalRead("0BE2,1"), "CND-B,v1.00");

    // A custom dichroic mirror is the mirror's alone: the send path's chain keeps it, out of range
    // it is refused.
    std::string cached19A0;
    std::string command = "cDMS,1", argument = "DM-X,a,b";
    qxs::ChainOutcome out = qxs::RunCustomDatabaseChain(Path(), command, argument, cached19A0);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.result, S_OK);
    EXPECT_EQ(LocalRead("DMC,300"), "DM-X,a,b");
    command = "cDMS,21";
    out = qxs::RunCustomDatabaseChain(Path(), command, argument, cached19A0);
    EXPECT_TRUE(out.handled);
    EXPECT_TRUE(FAILED(out.result));

    // Both survive the next open's load.
    fake_.replies["0BE2,1"] = "CND-B";
    Open();
    EXPECT_EQ(LocalRead("DMC,300"), "DM-X,a,b");
    EXPECT_EQ(LocalRead("0BE2,1"), "CND-B,v1.00");
    EXPECT_TRUE(fake_.sent.empty());
}

// Once the port is open a mount command's codes, given apart from its head or not, are mapped in
// the joined text: an additional objective is uploaded to a free custom slot first, and the reply
// read back names it by its own code again. A refused upload ends the command.
TEST_F(MirrorFeatureTest, MountCodesApartFromTheHeadAreMappedAsJoined)
{
    struct Form {
        const char* command;
        const char* argument;
    };
    for (const Form form : {Form{"11A0", "170,0,0,0,0,0"}, Form{"11A0,170", "0,0,0,0,0"}}) {
        SCOPED_TRACE(std::string(form.command) + "|" + form.argument);
        MakeFeature();
        Open();
        fake_.exchanged.clear();
        fake_.noReply = S_OK;
        std::string command = form.command, argument = form.argument;
        HRESULT hr = S_OK;
        EXPECT_FALSE(feature_->TakeCommand(qxs::CommandStage::Received, command, argument, &hr));
        EXPECT_EQ(command, form.command);
        EXPECT_FALSE(feature_->TakeCommand(qxs::CommandStage::PortOpen, command, argument, &hr));
        EXPECT_EQ(command, "11A0,300,0,0,0,0,0");
        EXPECT_EQ(argument, "");
        EXPECT_EQ(fake_.exchanged, std::vector<std::string>{"03E0,1,LWD20XP,6,5,1,1,0.45"});
        std::string reply = "300,0,0,0,0,0";
        feature_->OnReadReply("19A0", reply);
        EXPECT_EQ(reply, "170,0,0,0,0,0");
    }

    MakeFeature();
    Open();
    fake_.exchanged.clear();
    fake_.errors.clear();
    fake_.noReply = HRESULT(0xE00004BB);
    std::string command = "11A0", argument = "171,0,0,0,0,0";
    HRESULT hr = S_OK;
    EXPECT_TRUE(feature_->TakeCommand(qxs::CommandStage::PortOpen, command, argument, &hr));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(fake_.exchanged, std::vector<std::string>{"03E0,1,MP25XW,12,13,3,1,1.10"});
    EXPECT_FALSE(fake_.errors.empty());
}
