// The drives' status as the device object reads it from the simulator: the "STS:" flags of
// moving drives, the keep-Z guard against a moving or escaped Z, and the recipe start's wait
// for the shutter.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/bstr.h"
#include "platform/testing/sandbox.h"
#include "tests/server/log/log_test_support.h"
#include "tests/server/recipes/recipe_fixture.h"

namespace {

using qxs::CKavroQxDevice;

class DriveStatus : public RecipeDeviceTest {
protected:
    // The simulator with the shipped settings but for `lines` ("[section]key=value" replacing
    // the line of that section that begins with "key="), open.
    CKavroQxDevice& Open(const std::vector<std::string>& lines = {})
    {
        PlantSimulator();
        const std::string path = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
        std::ifstream in(path);
        std::stringstream out;
        std::string section;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind('[', 0) == 0) section = line.substr(0, line.find(']') + 1);
            for (const std::string& replacement : lines) {
                const size_t close = replacement.find(']') + 1;
                const std::string key = replacement.substr(close, replacement.find('=') + 1 - close);
                if (section == replacement.substr(0, close) && line.rfind(key, 0) == 0)
                    line = replacement.substr(close);
            }
            out << line << "\n";
        }
        in.close();
        std::ofstream(path) << out.str();
        CKavroQxDevice* device = NewDevice();
        EXPECT_EQ(1, device->OpenPort());
        return *device;
    }
    // A status flag as a client polls it: the value passed in starts at 0.
    EnumStatus Flag(CKavroQxDevice& d, const char* command)
    {
        BSTR cookie = kp::bstr::FromUtf8(""), c = kp::bstr::FromUtf8(command);
        EnumStatus status = StatusFalse;
        Itf(d)->GetStatusData(cookie, c, &status);
        SysFreeString(cookie);
        SysFreeString(c);
        return status;
    }
    // The n-th comma field of a reply, -1 without it.
    LONG Field(CKavroQxDevice& d, const char* command, int n)
    {
        std::string reply;
        if (GetString(d, command, &reply) != S_OK) return -1;
        for (int i = 0; i < n; ++i) {
            const size_t comma = reply.find(',');
            if (comma == std::string::npos) return -1;
            reply.erase(0, comma + 1);
        }
        return LONG(std::strtol(reply.c_str(), nullptr, 10));
    }
    // Whether the keep-Z hold holds (armed or correcting), as a client reads it.
    LONG KeepZHolds(CKavroQxDevice& d) { return Field(d, "0500_ZDRIVE_KEEP_POS", 0); }
    // Starts a move without waiting for its reply, as the client's multi-axis moves do.
    void StartMove(CKavroQxDevice& d, const std::string& move)
    {
        ASSERT_EQ(S_OK, Itf(d)->put_Overlapped(1));
        ASSERT_EQ(S_OK, SendString(d, move));
        ASSERT_EQ(S_OK, Itf(d)->put_Overlapped(0));
    }
    // Moves shutter 1 to `position`, waits until its page byte reads `byte`, starts recipe 5
    // and counts the shutter time-outs the log holds (closes the logs).
    int ShutterTimeoutsAtStart(int position, LONG byte)
    {
        CKavroQxDevice& d = Open();
        EXPECT_EQ(S_OK, SendString(d, "21B1," + std::to_string(position) + ",0,0"));
        EXPECT_TRUE(PumpUntil(
            [&] {
                LONG v = 0;
                return GetLong(d, "STL:22", &v) == S_OK && v == byte;
            },
            10000));
        EXPECT_EQ(S_OK, SendString(d, "26EA,5"));
        logtest::CloseLogs();
        const auto lines = logtest::MicroscopeLines();
        EXPECT_NE(0, std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                      return l.find("SEND[26EA,5]") != std::string::npos;
                  }));
        return int(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("Error Shutter Open Timeout!") != std::string::npos;
        }));
    }
};

// Moves that outlast the test: at speed 2 a drive takes hours, and the piezo's absolute moves
// a minute, the longest reply the simulator allows.
const std::vector<std::string> kEndlessMoves = {"[Speed]2=1", "[CommandInfo]0x21AC=60000,60000,0,0,0,0,"};

// Each drive's moving flag, read through its status code and the page: at rest once a short
// move has brought the drive to its target, and moving while a move is under way, so a client
// waiting for rest waits for the move.
TEST_F(DriveStatus, MovingFlagsOfTheDrivesFollowTheirMoves)
{
    struct Case {
        const char* shortMove;
        const char* endlessMove;
        const char* flag;
        const char* report;  // position, then the moving word
        LONG target;         // of the short move
    } cases[] = {
        {"21AB,1000,1,0", "21AB,400000,2,0", "STS:01-18", "29AB", 1000},
        {"21AD,1000,1,0", "21AD,200000,2,0", "STS:01-19", "29AD", 1000},
        {"21AE,-1000,1,0", "21AE,-150000,2,0", "STS:01-20", "29AE", -1000},
        {"22AC,100,0,0", "21AC,200,0,0", "STS:16", "29AC", 100},
    };
    CKavroQxDevice& d = Open(kEndlessMoves);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortMove);
        StartMove(d, c.shortMove);
        EXPECT_TRUE(PumpUntil([&] { return Field(d, c.report, 0) == c.target && Field(d, c.report, 1) == 0; }, 30000));
        EXPECT_TRUE(PumpUntil([&] { return Flag(d, c.flag) == StatusFalse; }, 30000));
        StartMove(d, c.endlessMove);
        EXPECT_TRUE(PumpUntil([&] { return Flag(d, c.flag) == StatusTrue; }, 30000));
        EXPECT_EQ(1, Field(d, c.report, 1)) << "the endless move ended";
    }
}

TEST_F(DriveStatus, KeepZIsRefusedWhileZMoves)
{
    CKavroQxDevice& d = Open(kEndlessMoves);
    StartMove(d, "21AB,400000,2,0");
    ASSERT_TRUE(PumpUntil([&] { return Flag(d, "STS:01-18") == StatusTrue; }, 30000));
    EXPECT_NE(S_OK, SendString(d, "21BC,1,2,5,3,"));
    EXPECT_EQ(0, KeepZHolds(d));
}

TEST_F(DriveStatus, KeepZIsRefusedWhileZStandsEscaped)
{
    CKavroQxDevice& d = Open();
    ASSERT_EQ(S_OK, SendString(d, "23AB,1"));
    EXPECT_EQ(3, Field(d, "29AB", 2));
    EXPECT_NE(S_OK, SendString(d, "21BC,1,2,5,3,"));
    EXPECT_EQ(0, KeepZHolds(d));

    ASSERT_EQ(S_OK, SendString(d, "23AB,0"));
    EXPECT_EQ(S_OK, SendString(d, "21BC,1,2,5,3,"));
    // On: late escaped pages may pause it, and it takes Z again once Z stands.
    EXPECT_TRUE(PumpUntil([&] { return KeepZHolds(d) == 1; }, 30000));
    EXPECT_EQ(S_OK, SendString(d, "21BC,0,"));
}

// A recipe start above 2 waits for the shutter its number names: "26EA,5" for shutter 1.
TEST_F(DriveStatus, RecipeStartWaitsForShutterOne)
{
    EXPECT_EQ(0, ShutterTimeoutsAtStart(2, 0x21));  // open: the wait ends at once
}

TEST_F(DriveStatus, RecipeStartWithShutterOneClosedTimesOut)
{
    EXPECT_EQ(1, ShutterTimeoutsAtStart(1, 0x01));
}

}  // namespace
