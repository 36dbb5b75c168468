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
#include "server/keepz/keep_z_feature.h"
#include "server/keepz/keep_z_state.h"
#include "tests/server/device/feature_state.h"
#include "tests/server/log/log_test_support.h"
#include "tests/server/recipes/recipe_fixture.h"

namespace {

using qxs::CKavroQxDevice;

class DriveStatus : public RecipeDeviceTest {
protected:
    // The simulator with the shipped settings but for `lines` ("key=value" replacing the line
    // that begins with "key="), open.
    CKavroQxDevice& Open(const std::vector<std::string>& lines = {})
    {
        PlantSimulator();
        const std::string path = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
        std::ifstream in(path);
        std::stringstream out;
        for (std::string line; std::getline(in, line);) {
            for (const std::string& replacement : lines) {
                const std::string key = replacement.substr(0, replacement.find('=') + 1);
                if (line.rfind(key, 0) == 0) line = replacement;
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
    // Starts a move without waiting for its reply, as the client's multi-axis moves do.
    void StartMove(CKavroQxDevice& d, const std::string& move)
    {
        ASSERT_EQ(S_OK, Itf(d)->put_Overlapped(1));
        ASSERT_EQ(S_OK, SendString(d, move));
        ASSERT_EQ(S_OK, Itf(d)->put_Overlapped(0));
    }
    // Polls `flag` until it reads moving (true) or field `field` of the drive's report reads
    // `over` (the move has ended) without the flag ever having said so (false).
    bool FlagSeesTheMove(CKavroQxDevice& d, const char* flag, const char* report, int field, LONG over)
    {
        for (;;) {
            if (Flag(d, flag) == StatusTrue) return true;
            if (Field(d, report, field) == over) return Flag(d, flag) == StatusTrue;
            Pump(5);
        }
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

// Each drive's moving flag, read through its status code and the page, during a long move and
// after it: a client waiting for rest waits for the move.
TEST_F(DriveStatus, MovingFlagsOfTheDrivesFollowTheirMoves)
{
    struct Case {
        const char* move;
        const char* flag;
        const char* report;
        int field;  // of the report, and its value once the move has ended
        LONG over;
    } cases[] = {
        {"21AB,400000,1,0", "STS:01-18", "29AB", 0, 400000},
        {"21AD,200000,1,0", "STS:01-19", "29AD", 0, 200000},
        {"21AE,-150000,1,0", "STS:01-20", "29AE", 0, -150000},
        {"21AC,100,0,0", "STS:16", "29AC", 1, 0},  // the piezo stands at its target at once
    };
    // The piezo's moves take as long as its reply; a long one to see it moving.
    CKavroQxDevice& d = Open({"0x21AC=2000,2000,0,0,0,0,"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        EXPECT_EQ(StatusFalse, Flag(d, c.flag));
        StartMove(d, c.move);
        EXPECT_TRUE(FlagSeesTheMove(d, c.flag, c.report, c.field, c.over));
        EXPECT_TRUE(PumpUntil([&] { return Flag(d, c.flag) == StatusFalse; }, 30000));
        LONG remaining = -1;
        EXPECT_EQ(S_OK, Itf(d)->WaitForDevice(30000, &remaining));
    }
}

TEST_F(DriveStatus, KeepZIsRefusedWhileZMovesOrStandsEscaped)
{
    CKavroQxDevice& d = Open();
    StartMove(d, "21AB,400000,1,0");
    ASSERT_TRUE(FlagSeesTheMove(d, "STS:01-18", "29AB", 0, 400000));
    EXPECT_NE(S_OK, SendString(d, "21BC,1,2,5,3,"));
    EXPECT_EQ(0, FeatureState<qxs::KeepZFeature>(d).state);
    ASSERT_TRUE(PumpUntil([&] { return Flag(d, "STS:01-18") == StatusFalse; }, 30000));
    LONG remaining = -1;
    EXPECT_EQ(S_OK, Itf(d)->WaitForDevice(30000, &remaining));

    ASSERT_EQ(S_OK, SendString(d, "23AB,1"));
    EXPECT_EQ(3, Field(d, "29AB", 2));
    EXPECT_NE(S_OK, SendString(d, "21BC,1,2,5,3,"));
    EXPECT_EQ(0, FeatureState<qxs::KeepZFeature>(d).state);

    ASSERT_EQ(S_OK, SendString(d, "23AB,0"));
    EXPECT_EQ(S_OK, SendString(d, "21BC,1,2,5,3,"));
    EXPECT_NE(0, FeatureState<qxs::KeepZFeature>(d).state);  // on (late escaped pages may make it settle)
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
