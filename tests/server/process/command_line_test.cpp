// The option scan, the client-check name form and the old name files, as tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/sandbox.h"
#include "server/process/client_check_name.h"
#include "server/process/command_line_options.h"
#include "server/process/stale_name_files.h"

namespace {

using qxs::ServerOption;

// The match ignores case, accepts a dash or a slash as the lead, and looks only at the end of the
// line. A trailing blank, even inside quotes, or a further word gives None, and so does the word
// without its lead. Earlier options do not matter: "-x -Service" is Service.
TEST(ServerCommandLine, AnOptionCountsOnlyAsTheLastThingOnTheLine)
{
    struct Row {
        // May be null: the last row passes a null line and expects None, as for the empty one.
        const char* line;
        ServerOption expected;
    } rows[] = {
        {"/opt/kavro/KavroQxS -RegServer", ServerOption::RegServer},
        {"/opt/kavro/KavroQxS /RegServer", ServerOption::RegServer},
        {"/opt/kavro/KavroQxS -regserver", ServerOption::RegServer},
        {"/opt/kavro/KavroQxS -UNREGSERVER", ServerOption::UnregServer},
        {"/opt/kavro/KavroQxS /UnregServer", ServerOption::UnregServer},
        {"/opt/kavro/KavroQxS -Service", ServerOption::Service},
        {"/opt/kavro/KavroQxS -Embedding", ServerOption::None},
        {"/opt/kavro/KavroQxS -RegServer x", ServerOption::None},
        {"/opt/kavro/KavroQxS -RegServer ", ServerOption::None},
        {"/opt/kavro/KavroQxS \"-RegServer \"", ServerOption::None},
        {"/opt/kavro/KavroQxS RegServer", ServerOption::None},
        {"/opt/kavro/KavroQxS", ServerOption::None},
        {"/opt/kavro/KavroQxS -x -Service", ServerOption::Service},
        {"/opt/kavro/KavroQxS --RegServer", ServerOption::RegServer},
        {"", ServerOption::None},
        {nullptr, ServerOption::None},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, qxs::FindServerOption(row.line)) << (row.line ? row.line : "(null)");
}

// Both numbers must be there and fit a signed 32-bit integer: 2147483647 passes and 2147483648
// does not. Unlike the option scan, the match is case-sensitive, and one character before or after
// the form refuses the name.
TEST(ClientCheckName, OnlyTheFormClientsMakeIsAccepted)
{
    struct Row {
        const char* name;
        bool accepted;
    } rows[] = {
        {"Global\\KavroQxSClientCheck-1234_5678", true},
        {"Global\\KavroQxSClientCheck-1_1", true},
        {"Global\\KavroQxSClientCheck-2147483647_2147483647", true},
        {"Global\\KavroQxSClientCheck-2147483648_1", false},
        {"Global\\KavroQxSClientCheck-12345678901_1", false},
        {"Global\\KavroQxSClientCheck-1234", false},
        {"Global\\KavroQxSClientCheck-1234_", false},
        {"Global\\KavroQxSClientCheck-_5678", false},
        {"Global\\KavroQxSClientCheck--1_2", false},
        {"Global\\KavroQxSClientCheck-1_2x", false},
        {"Global\\KavroQxSClientCheck-1_2 ", false},
        {"Global\\KavroQxSClientCheck1_2", false},
        {"Global\\KavroQxSClientCheck", false},
        {"xGlobal\\KavroQxSClientCheck-1_2", false},
        {"Global\\KavroQxSClientCheck-1_2\\..\\other", false},
        {"global\\kavroqxsclientcheck-1_2", false},
        {"", false},
    };
    for (const Row& row : rows) EXPECT_EQ(row.accepted, qxs::IsClientCheckName(row.name)) << row.name;
}

// Creates the folder with its missing parents, so a second file can go into a folder that already
// exists, and returns the file's full path for the later existence checks.
std::string Write(const std::string& folder, const std::string& name)
{
    std::filesystem::create_directories(folder);
    // The stream is a temporary: it closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(folder + "/" + name) << "x\n";
    return folder + "/" + name;
}

TEST(StaleNameFiles, OnlyTheFiveFilesOfTheOldVersionFoldersBesideTheDataFolderGo)
{
    namespace fs = std::filesystem;
    const std::string data = kp::testing::Sandbox::Root() + "/Data";
    // Joined without a slash, so the folder is "DataV0.99", a sibling of "Data".
    const std::string old = Write(data + "V0.99", "ObjectiveNames.txt");
    const std::string oldToo = Write(data + "V0.05", "BarrierFilterNames.txt");
    // Shares its folder with a file that goes, which shows that files are picked by name and the
    // folder is not removed whole.
    const std::string other = Write(data + "V0.99", "Keep.txt");
    // Same file name as in V0.99, so only the version can save it.
    const std::string current = Write(data + "V1.00", "ObjectiveNames.txt");
    const std::string tenth = Write(data + "V1.10", "Condensers.txt");
    const std::string newer = Write(data + "V1.20", "Condensers.txt");
    // The slash puts this old version folder inside the data folder, where the removal must not
    // reach.
    const std::string inside = Write(data + "/V0.99", "ObjectiveNames.txt");

    qxs::RemoveStaleNameFiles(data);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(oldToo));
    for (const std::string& kept : {other, current, tenth, newer, inside}) EXPECT_TRUE(fs::exists(kept)) << kept;

    qxs::RemoveStaleNameFiles("");  // no data folder: nothing happens
}

}  // namespace
