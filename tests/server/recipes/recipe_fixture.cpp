/*
 * Sets up a simulated microscope device for recipe tests and gives them short calls for driving
 * it. Simulator edits the command ini and then opens the port, and the device it returns is what
 * the string and long helpers take. Those helpers wrap UTF-8 text as BSTRs for the device
 * interface and pass its HRESULT back unchanged. What was sent can be read back from the log
 * through SentTexts.
 */
#include "tests/server/recipes/recipe_fixture.h"

#include <fstream>
#include <sstream>

#include "platform/base/bstr.h"
#include "platform/testing/sandbox.h"
#include "tests/server/log/log_test_support.h"

using qxs::CKavroQxDevice;

namespace {

// Owns one BSTR for the length of a call; copying is deleted because two owners would free the
// same string twice.
struct Text {
    explicit Text(const std::string& s) : b(kp::bstr::FromUtf8(s)) {}
    ~Text() { SysFreeString(b); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    BSTR b;
};

// Every [Version] entry becomes `firmware`; the focus-hold unit is one with a DM (type 2); the
// soft limits can be read and set.
void EditCommandIni(const std::string& path, const char* firmware)
{
    std::ifstream in(path);
    std::stringstream out;
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') section = line;
        const size_t eq = line.find('=');
        // Keeps the key and its '=', so "X=1" with firmware "2.0" becomes "X=2.0,0x0000,ABA,".
        if (section.rfind("[Version]", 0) == 0 && eq != std::string::npos)
            line = line.substr(0, eq + 1) + firmware + ",0x0000,ABA,";
        if (section.rfind("[DeviceInfo]", 0) == 0 && line.rfind("LyraType=", 0) == 0) line = "LyraType=2";
        if (section.rfind("[DeviceInfo]", 0) == 0 && line.rfind("LimitFlag=", 0) == 0) line = "LimitFlag=1";
        out << line << "\n";
    }
    // The input is closed before the same path is truncated; the temporary output stream flushes
    // and closes at the end of its statement.
    in.close();
    std::ofstream(path) << out.str();
}

}  // namespace

CKavroQxDevice& RecipeDeviceTest::Simulator(const char* firmware)
{
    CKavroQxDevice* device = NewDevice();
    PlantSimulator();
    EditCommandIni(kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini", firmware);
    // A non-fatal check, since ASSERT_EQ can't be used in a function that returns a value; the
    // device is returned even when opening fails.
    EXPECT_EQ(1, device->OpenPort());
    return *device;
}

HRESULT RecipeDeviceTest::GetString(CKavroQxDevice& d, const std::string& command, std::string* reply)
{
    Text cookie(""), c(command);
    BSTR out = nullptr;
    const HRESULT hr = Itf(d)->GetStringData(cookie.b, c.b, &out);
    // A null result reads as an empty string, and callers needing only the HRESULT may pass a null
    // reply.
    if (reply) *reply = out ? kp::bstr::ToUtf8(out) : std::string();
    SysFreeString(out);
    return hr;
}

HRESULT RecipeDeviceTest::GetLong(CKavroQxDevice& d, const std::string& command, LONG* value)
{
    Text cookie(""), c(command);
    return Itf(d)->GetLongData(cookie.b, c.b, value);
}

HRESULT RecipeDeviceTest::SendString(CKavroQxDevice& d, const std::string& command, const std::string& argument)
{
    Text cookie(""), c(command), a(argument);
    return Itf(d)->SendStringData(cookie.b, c.b, a.b);
}

HRESULT RecipeDeviceTest::SendLong(CKavroQxDevice& d, const std::string& command, LONG value)
{
    Text cookie(""), c(command);
    return Itf(d)->SendLongData(cookie.b, c.b, value);
}

std::vector<std::string> RecipeDeviceTest::SentTexts()
{
    logtest::CloseLogs();
    std::vector<std::string> texts;
    for (const std::string& line : logtest::MicroscopeLines()) {
        const size_t at = line.find("SEND[");
        if (at == std::string::npos) continue;
        const size_t end = line.find(']', at);
        // For "SEND[29A0]", at is 0 and end is 9, so 4 characters from index 5 give "29A0".
        if (end != std::string::npos) texts.push_back(line.substr(at + 5, end - at - 5));
    }
    return texts;
}

void RecipeDeviceTest::SelectObjective(CKavroQxDevice& d, int position)
{
    ASSERT_EQ(S_OK, SendString(d, "21A0," + std::to_string(position) + ",0,0"));
    const bool there = PumpUntil(
        [&] {
            std::string reply;
            // The comma after the position stops 1 from matching 12. Bits 2 to 4 of byte 6 must
            // agree as well, so only positions 0 to 7 can succeed.
            return GetString(d, "29A0", &reply) == S_OK && reply.rfind(std::to_string(position) + ",", 0) == 0 &&
                   reply.find(",0,") != std::string::npos && ((d.KeptPage()[6] >> 2) & 7) == position;
        },
        5000);
    ASSERT_TRUE(there);
}
