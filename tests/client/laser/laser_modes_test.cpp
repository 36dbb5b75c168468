// The laser unit root's observation modes: the stored record text, reading it back, and the
// overlapped batch that applies and resets a mode, against the recording fake laser unit.
#include <gtest/gtest.h>

#include <cstring>

#include "client/laser/laser_mode_record.h"
#include "platform/base/process.h"
#include "platform/com/runtime/apartment.h"
#include "platform/registry/registry.h"
#include "tests/client/laser/laser_fakes.h"
#include "tests/client/root/root_fixture.h"

namespace kp::testing {
namespace {

// Drives the laser object through its COM interface against one fake unit, with the modes held as
// registry values under HKEY_CURRENT_USER. SetUp publishes the fake, connects the laser to it and
// works out the registry key from this process's own command line, so the helpers and the object
// meet at the same key. Tests either save through the object and inspect the raw bytes, or plant a
// text and watch which commands come out when it is run. The fake's call list is shared state that
// Take empties, so a comparison covers just the calls since the previous Take.
class LaserModesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_EQ(S_OK, RegisterBuiltLibrary("libKolParam2.so"));
        ASSERT_EQ(S_OK, RegisterBuiltLibrary("libKavroQx.so"));
        CComObject<CFakeLaserDevices>* made = nullptr;
        ASSERT_EQ(S_OK, CComObject<CFakeLaserDevices>::CreateInstance(&made));
        devices = made;
        devices->items.push_back(CFakeLaserDevice::Make(1));
        // Has to stand before the laser is created, because creation already binds to an available
        // unit of the published collection.
        registration = std::make_unique<FakeLaserDevicesRegistration>(devices);
        ASSERT_EQ(S_OK, registration->result);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QM5RLaser, nullptr, CLSCTX_ALL, IID_IQM5RLaser,
                                         reinterpret_cast<void**>(&laser)));
        ASSERT_EQ(S_OK, laser->Connect(0));  // AOTF power control
        // Drops the calls made by creating and connecting, so a test's list starts with its own
        // commands.
        unit().Take();
        key = LaserModeKey(LaserModeProgramName(GetCommandLineA()));
    }
    void TearDown() override
    {
        // The members' own destructors run only after TearDown, when the apartment is already
        // closed, so the COM pointers are let go here, ahead of CoUninitialize.
        laser.Release();
        registration.reset();
        devices.Release();
        CoUninitialize();
    }
    CFakeLaserDevice& unit() { return *devices->items[0]; }
    // The stored bytes of a mode; empty when there is none.
    std::vector<BYTE> Stored(const char* name)
    {
        HKEY h = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
        // Ample for the 256 bytes of a saved mode. A value longer than 600 bytes would make the
        // query fail and look the same as a missing one.
        BYTE data[600];
        DWORD size = sizeof data;
        DWORD type = 0;
        LONG error = RegQueryValueExA(h, name, nullptr, &type, data, &size);
        RegCloseKey(h);
        if (error != ERROR_SUCCESS) return {};
        return std::vector<BYTE>(data, data + size);
    }
    // Writes a mode behind the object's back, as a plain string with its terminating zero and no
    // padding: the 23 characters of the preset below give 24 bytes, where a save gives 256.
    // Reading therefore has to cope with short values.
    void Plant(const char* name, const char* text)
    {
        HKEY h = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &h, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                                DWORD(std::strlen(text) + 1)));
        RegCloseKey(h);
    }
    // Keeps the order of the remaining calls. rfind with position 0 can match only at the start,
    // so a prefix found later in a call doesn't remove it.
    std::vector<std::string> Without(const std::vector<std::string>& calls, const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) != 0) out.push_back(c);
        return out;
    }

    CComPtr<CFakeLaserDevices> devices;
    std::unique_ptr<FakeLaserDevicesRegistration> registration;
    CComPtr<IQM5RLaser> laser;
    std::string key;
};

TEST_F(LaserModesTest, SavedModeIsTheTextPaddedWithZeroBytes)
{
    // After the name come eight powers, here 10, 20 and six times -1, then seven integers, here 1,
    // 0 and five times -1.
    ASSERT_EQ(S_OK, laser->SaveObservationModeQM5R(CComBSTR(u"Mode A"), 10, 20, -1, -1, -1, -1, -1, -1, 1, 0, -1,
                                                   -1, -1, -1, -1));
    // The record doesn't follow the argument order: two powers, three shutters, the other six
    // powers, then the last four integers. An unset power reads -1.00, while an unset integer is
    // written in hex as FFFFFFFF.
    const std::string text = "10.00,20.00,1,0,FFFFFFFF,-1.00,-1.00,-1.00,-1.00,-1.00,-1.00,FFFFFFFF,FFFFFFFF,"
                             "FFFFFFFF,FFFFFFFF";
    // The text is 96 characters long, so 160 zero bytes must follow it. Comparing the whole vector
    // checks the stored size as well as the content.
    std::vector<BYTE> expected(256, 0);
    std::memcpy(expected.data(), text.data(), text.size());
    EXPECT_EQ(expected, Stored("Mode A"));
    // An empty name gives S_FALSE, which is still a success code: a caller testing with SUCCEEDED
    // can't tell it from a real save.
    EXPECT_EQ(S_FALSE, laser->SaveObservationModeQM5R(CComBSTR(u""), 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1));

    std::u16string longName(256, u'n');
    EXPECT_EQ(E_INVALIDARG, laser->SaveObservationModeQM5R(CComBSTR(longName.c_str()), 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                           1, 1, 1, 1, 1));
    // A power whose text would not fit the buffer.
    EXPECT_EQ(E_INVALIDARG, laser->SaveObservationModeQM5R(CComBSTR(u"Huge"), 1e300, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                           1, 1, 1, 1));
    // 1e300 alone has 301 digits before the decimal point, more than the 256-byte record holds.
    // The refusal must leave no value behind, not even a cut-off one.
    EXPECT_TRUE(Stored("Huge").empty());

    EXPECT_EQ(S_OK, laser->RemoveLaserObservationMode(CComBSTR(u"Mode A")));
    EXPECT_TRUE(Stored("Mode A").empty());
    EXPECT_EQ(S_OK, laser->RemoveLaserObservationMode(CComBSTR(u"Mode A")));  // already gone
}

TEST_F(LaserModesTest, TextsOfEveryLengthParse)
{
    struct Row {
        const char* text;
        double p1, p2, p3;
        LONG s1, s2, s3, path;
    };
    // Fields missing at the end of a text come back as -1, down to the empty text where they all
    // do. The third power is the sixth field, after the shutters, so in "1.00,2.00,1" the last 1
    // is the first shutter and the third power stays -1.
    for (Row row : {Row{"12.50,33.00,1,0,1,47.25", 12.5, 33, 47.25, 1, 0, 1, -1},
                    Row{"1.00,2.00,1", 1, 2, -1, -1, -1, 1, -1},
                    Row{"1.00,2.00,0,1,0,3.00,-1,-1,-1,-1,-1,1,0,1,1", 1, 2, 3, 0, 1, 0, 1},
                    Row{"", -1, -1, -1, -1, -1, -1, -1}}) {
        LaserModeRecord r = ParseLaserModeText("m", row.text);
        EXPECT_EQ(row.p1, r.power[0]) << row.text;
        EXPECT_EQ(row.p2, r.power[1]) << row.text;
        EXPECT_EQ(row.p3, r.power[2]) << row.text;
        EXPECT_EQ(row.s1, r.shutter[0]) << row.text;
        EXPECT_EQ(row.s2, r.shutter[1]) << row.text;
        EXPECT_EQ(row.s3, r.shutter[2]) << row.text;
        EXPECT_EQ(row.path, r.opticalPath) << row.text;
    }
    // A quoted path ends at its closing quote and an unquoted one at the space; arguments are
    // dropped, the extension is kept, and both slash directions separate folders. SetUp builds the
    // registry key from this name, so a change here moves where modes are looked up.
    EXPECT_EQ("ScopeApp.exe", LaserModeProgramName("\"C:\\Programs\\ScopeApp.exe\" -x"));
    EXPECT_EQ("viewer", LaserModeProgramName("/usr/bin/viewer --flag"));
}

TEST_F(LaserModesTest, PresetRecordRunsAsOneOverlappedBatchAndResets)
{
    Plant("Preset", "12.50,33.00,1,0,1,47.25");
    double p[8];
    LONG s[7];
    // 99 marks outputs nobody wrote. The eighth power and the seventh integer are passed as null
    // below, so their slots must still hold 99, while fields absent from the text must have become
    // -1.
    std::fill(std::begin(p), std::end(p), 99.0);
    std::fill(std::begin(s), std::end(s), 99);
    // Outputs left out are skipped.
    ASSERT_EQ(S_OK, laser->ReadObservationModeQM5R(CComBSTR(u"Preset"), &p[0], &p[1], &p[2], &p[3], &p[4], &p[5],
                                                   &p[6], nullptr, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5],
                                                   nullptr));
    EXPECT_EQ((std::vector<double>{12.5, 33, 47.25, -1, -1, -1, -1, 99}), std::vector<double>(p, p + 8));
    EXPECT_EQ((std::vector<LONG>{1, 0, 1, -1, -1, -1, 99}), std::vector<LONG>(s, s + 7));
    EXPECT_EQ(S_FALSE, laser->ReadObservationModeQM5R(CComBSTR(u"Missing"), &p[0], &p[1], &p[2], &p[3], &p[4],
                                                      &p[5], &p[6], &p[7], &s[0], &s[1], &s[2], &s[3], &s[4],
                                                      &s[5], &s[6]));

    // The state before the run, which must be in place first: the run asks for it and the reset
    // later sends it back. Powers are in tenths, so 55 means 5.5, and of the three shutters only
    // the second is open.
    unit().answers["29B0"] = "55,0,0";
    unit().answers["29B1"] = "66,0,0";
    unit().answers["29B2"] = "77,0,0";
    unit().answers["29A1"] = "0,0";
    unit().answers["29A2"] = "1,0";
    unit().answers["29A3"] = "0,0";
    // S_FALSE doesn't mean that nothing happened, since the whole batch below is sent.
    EXPECT_EQ(S_FALSE, laser->RunLaserObservationMode(CComBSTR(u"Preset")));
    // Powers go out in tenths: 12.5 as 125, 33 as 330 and 47.25 as 472. The lines whose fields are
    // -1 get no command. The wait has to come before overlapped mode is switched off. The
    // questions about the old state are filtered out, as their order isn't under test.
    EXPECT_EQ((std::vector<std::string>{"Overlapped 1", "Send 21B0,125,0,0", "Send 21B1,330,0,0",
                                        "Send 21B2,472,0,0", "Send 21A1,1,0,0", "Send 21A2,0,0,0", "Send 21A3,1,0,0",
                                        "WaitForDevice", "Overlapped 0"}),
              Without(unit().Take(), "Ask "));

    // Sends back the first number of the earlier answers unscaled, 55 as 55. The calls are
    // compared unfiltered, so the reset may not ask the unit anything and must rely on what the
    // run remembered.
    EXPECT_EQ(S_FALSE, laser->ResetLaserObservationMode());
    EXPECT_EQ((std::vector<std::string>{"Overlapped 1", "Send 21B0,55,0,0", "Send 21B1,66,0,0", "Send 21B2,77,0,0",
                                        "Send 21A1,0,0,0", "Send 21A2,1,0,0", "Send 21A3,0,0,0", "WaitForDevice",
                                        "Overlapped 0"}),
              unit().Take());

    // A run without a name has nothing of its own to send.
    EXPECT_EQ(S_FALSE, laser->RunLaserObservationMode(CComBSTR(u"")));
    EXPECT_TRUE(unit().Take().empty());
}

}  // namespace
}  // namespace kp::testing
