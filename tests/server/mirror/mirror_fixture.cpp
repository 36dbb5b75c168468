/*
 * Runs the mirror inside a real device object on the simulator, with masters, program and settings
 * planted as files in the sandbox. SetUp plants them before a test makes its device; Connect then
 * creates one and opens its port, and Get, Bare and Send drive it. What was sent to the controller
 * is read back from the debug log, where `seenLines_` marks how far earlier calls have read.
 * Connect and Reconnect drain that log, so a test sees only the commands it caused after opening.
 */
#include "tests/server/mirror/mirror_fixture.h"

#include <filesystem>
#include <fstream>

#include "platform/base/bstr.h"
#include "platform/testing/sandbox.h"
#include "server/feature_list/device_feature_list.h"
#include "server/log/debug_log.h"
#include "server/log/shared_data_folder.h"
#include "server/transport/qx_dummy_binding.h"
#include "tests/server/log/log_test_support.h"

namespace fs = std::filesystem;

namespace {

// The caller owns the returned BSTR and must free it with SysFreeString.
BSTR B(const std::string& s) { return kp::bstr::FromUtf8(s); }

}  // namespace

void MirrorTest::SetUp()
{
    DeviceTest::SetUp();
    // The program's features, the mirror among them.
    qxs::SetDeviceServicesFactory([](qxs::CKavroQxDevice& device) {
        qxs::DeviceServices services;
        services.features = qxs::MakeDeviceFeatures(device);
        return services;
    });
    qxs::SetQxDummyTimings({1, 5000, 0});
    PlantSimulator();
    PlantInstall();
}

// The factory is set for the whole process, so the usual test services are put back; later suites
// would otherwise get devices with a mirror.
void MirrorTest::TearDown()
{
    DeviceTest::TearDown();
    qxs::SetDeviceServicesFactory(TestDeviceServices);
}

void MirrorTest::PlantInstall()
{
    fs::create_directories(MasterDir());
    for (const auto& entry : fs::directory_iterator(QX_MASTERS_DIR))
        fs::copy_file(entry.path(), MasterDir() + entry.path().filename().string(), fs::copy_options::overwrite_existing);
    // Any binary of ours carries the project's version marker.
    fs::copy_file(QX_LIBRARY, kp::testing::Sandbox::InstallBinDir() + "/KavroQxS", fs::copy_options::overwrite_existing);
}

std::string MirrorTest::UserDir()
{
    std::string shared;
    qxs::GetSharedDataFolder(shared);
    return shared + "/Qx/";
}

std::string MirrorTest::MasterDir() { return kp::testing::Sandbox::InstallDataDir() + "/Qx/"; }

std::vector<std::string> MirrorTest::Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

void MirrorTest::Write(const std::string& path, const std::vector<std::string>& lines)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
}

// Only lines with '=' in a section whose header starts with [Version] change: with 1.0.0, Key=old
// becomes Key=1.0.0,0x0000,ABA, and the key itself stays.
void MirrorTest::PlantFirmware(const char* firmware)
{
    const std::string path = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
    std::vector<std::string> ini = Lines(path);
    std::string section;
    for (std::string& line : ini) {
        if (!line.empty() && line[0] == '[') section = line;
        const size_t eq = line.find('=');
        if (section.rfind("[Version]", 0) == 0 && eq != std::string::npos)
            line = line.substr(0, eq + 1) + firmware + ",0x0000,ABA,";
    }
    Write(path, ini);
}

qxs::CKavroQxDevice& MirrorTest::Connect(int* opened)
{
    device_ = NewDevice();
    const int r = device_->OpenPort();
    // A caller that passes `opened` judges the result itself; otherwise a failed open counts as a
    // test failure, though the device is still returned.
    if (opened) *opened = r;
    else EXPECT_EQ(1, r);
    SentSinceLastCall();
    return *device_;
}

int MirrorTest::Reconnect()
{
    device_->ClosePort();
    const int r = device_->OpenPort();
    SentSinceLastCall();
    return r;
}

HRESULT MirrorTest::Get(const std::string& command, std::string* reply)
{
    BSTR r = nullptr;
    BSTR c = B(command);
    const HRESULT hr = static_cast<IKavroQxDevice*>(device_)->GetStringData(nullptr, c, &r);
    if (reply) *reply = r ? kp::bstr::ToUtf8(r) : std::string();
    SysFreeString(c);
    SysFreeString(r);
    return hr;
}

HRESULT MirrorTest::Bare(const std::string& command, std::string* reply)
{
    BSTR r = nullptr;
    BSTR c = B(command);
    // Calls the class's own method, where Get goes through the IKavroQxDevice interface.
    const HRESULT hr = device_->_GetStringData(nullptr, c, &r);
    if (reply) *reply = r ? kp::bstr::ToUtf8(r) : std::string();
    SysFreeString(c);
    SysFreeString(r);
    return hr;
}

HRESULT MirrorTest::Send(const std::string& command, const std::string& argument)
{
    BSTR c = B(command);
    BSTR a = B(argument);
    const HRESULT hr = static_cast<IKavroQxDevice*>(device_)->SendStringData(nullptr, c, a);
    SysFreeString(c);
    SysFreeString(a);
    return hr;
}

std::vector<std::string> MirrorTest::SentSinceLastCall()
{
    // The log thread writes in order: once a mark is in the file, so is everything before it.
    static int marks = 0;
    // The number grows over the whole run, so a mark left by an earlier call cannot match this
    // one.
    const std::string mark = "MirrorTestMark " + std::to_string(++marks);
    qxs::WriteDebugLog("Test", mark.c_str(), 0, 0);
    std::vector<std::string> lines;
    PumpUntil([&] {
        lines = logtest::MicroscopeLines();
        return !logtest::Containing(lines, mark).empty();
    }, 5000);
    std::vector<std::string> sent;
    for (size_t i = seenLines_; i < lines.size(); ++i) {
        const size_t at = lines[i].find("SEND[");
        if (at == std::string::npos) continue;
        // For a line SEND[11A0,300] the bracket is at 13, and 13 - 0 - 5 = 8 characters are taken.
        const size_t end = lines[i].find(']', at);
        sent.push_back(lines[i].substr(at + 5, end - at - 5));
    }
    // Counts the mark's own line as well, so the next call starts behind it.
    seenLines_ = lines.size();
    return sent;
}
