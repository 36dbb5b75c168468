// The setting memory cache, the status-code packing, the per-user log settings and the reply
// lookups of the microscope device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "server/device/status_code_packing.h"
#include "server/log/log_settings.h"
#include "server/transport/usb_device_tables.h"
#include "tests/server/device/device_core_access.h"
#include "tests/server/device/interpreter_fixture.h"
#include "tests/server/log/log_test_support.h"

namespace {

using qxs::CKavroQxDevice;

class SettingCache : public InterpreterTest {
protected:
    // A new page from the controller, with or without the hub's change marks (byte 2 bit 1) and
    // with the change bits of bytes 58 and 59 given.
    void Page(CKavroQxDevice& d, bool marks, BYTE bits58 = 0, BYTE bits59 = 0)
    {
        BYTE page[64] = {0x40};
        page[2] = marks ? 0x02 : 0x00;
        page[4] = ++pages_;  // differs from the page kept
        page[58] = bits58;
        page[59] = bits59;
        ASSERT_TRUE(qxs::StoreStatusPage(d.Slot(), page));
        d._GetStatus();
    }
    static std::vector<BYTE> Ascii(const std::string& text) { return {text.begin(), text.end()}; }
    // How many times the controller was asked `code`.
    int Asked(const std::string& code) const { return int(std::count(asked_.begin(), asked_.end(), code)); }

    BYTE pages_ = 0;
};

TEST_F(SettingCache, ASecondReadComesFromTheCacheAndIsLoggedAtLevelOne)
{
    logtest::Folder();
    CKavroQxDevice& d = Simulator();
    // The shipped simulator sits behind the hub that marks changed settings; its first page
    // says so.
    ASSERT_TRUE(PumpUntil([&] { return (d.KeptPage()[2] & 0x02) != 0; }, 20000));
    qxs::SetLogLevel(1);
    std::string first, second;
    ASSERT_EQ(S_OK, GetString(d, "19A0", &first));
    const int sent = Sent(d);
    ASSERT_EQ(S_OK, GetString(d, "19A0", &second));
    EXPECT_EQ(Sent(d), sent);
    EXPECT_EQ(second, first);
    d.ClosePort();
    logtest::CloseLogs();
    EXPECT_EQ(logtest::Containing(logtest::MicroscopeLines(), "Use Mem Cash[19A0: " + first + "]").size(), 1u);
}

// Before the status path has kept a page of the controller's (the first status read's image has
// no byte 2), the second read of a setting is answered; the first page decides later.
TEST_F(SettingCache, TheSecondReadBeforeAPageIsKeptComesFromTheCache)
{
    answers_["19A0"] = Values16({1, 0, 0, 0, 0, 0});
    CKavroQxDevice& d = Scripted();
    ASSERT_NE(0x40, d.KeptPage()[0]) << "a page was kept already";
    std::string first, second;
    ASSERT_EQ(S_OK, GetString(d, "19A0", &first));
    ASSERT_EQ(S_OK, GetString(d, "19A0", &second));
    EXPECT_EQ(1, Asked("19A0"));
    EXPECT_EQ(second, first);
}

TEST_F(SettingCache, CommandsThatChangeASettingDropItsEntries)
{
    const char* const codes[] = {"19A0", "19A3", "19A4", "1BA0", "0BF2", "0811", "0861"};
    for (const char* code : codes) answers_[code] = Values16({1, 0, 0, 0, 0, 0});
    answers_["0811"] = answers_["0861"] = Ascii("V1.00");
    for (const char* code : {"11A0", "12A3", "03F2"}) answers_[code] = {};
    CKavroQxDevice& d = Scripted();
    Page(d, true);
    auto fill = [&] {
        for (const char* code : codes) GetString(d, code);
    };
    fill();
    asked_.clear();
    fill();
    EXPECT_TRUE(asked_.empty());  // every one from the cache
    {
        Text cookie(""), c("19A3"), reply;
        EXPECT_EQ(S_OK, d._GetStringData(cookie, c, &reply));  // the bare read passes the cache by
        EXPECT_EQ(asked_, std::vector<std::string>{"19A3"});
        EXPECT_EQ(reply.str(), "1,0,0,0,0,0");
        asked_.clear();
    }

    // Each command drops what it changes and nothing else.
    const struct {
        const char* command;
        const char* argument;
        std::vector<std::string> dropped;
    } rows[] = {
        {"11A0", "1,2,3,4,5,6", {"19A0"}},
        {"12A3,1", "", {"19A3", "19A4"}},
        // The switch flags the ergonomic controller's objects read back before each write.
        {"03F2,1,0,0,0,0,0,0,0,0,0", "", {"0BF2"}},
    };
    for (const auto& r : rows) {
        fill();
        asked_.clear();
        EXPECT_EQ(S_OK, SendString(d, r.command, r.argument)) << r.command;
        asked_.clear();
        fill();
        EXPECT_EQ(asked_, r.dropped) << r.command;
    }

    // A port that opens again may face another controller, or one set up anew: the versions
    // and settings are asked again.
    d.ClosePort();
    answers_["0811"] = Ascii("V2.00");
    ASSERT_EQ(1, d.OpenPort());
    Page(d, true);
    asked_.clear();
    std::string version;
    EXPECT_EQ(S_OK, GetString(d, "0811", &version));
    EXPECT_EQ(Asked("0811"), 1);
    EXPECT_EQ(version.rfind("V2.00", 0), 0u) << version;
    fill();
    EXPECT_EQ(Asked("1BA0"), 1);
    EXPECT_EQ(Asked("0861"), 1);
}

TEST_F(SettingCache, ReadsThatTheControllerMustSeeAreNeverAnsweredFromTheCache)
{
    // "0BF6" acknowledges the ergonomic controller's switch request; the turret and bottom port
    // states carry positions and moving flags that change with no command of the server.
    const char* const codes[] = {"0BF6", "29A3", "29A4", "29AA"};
    for (const char* code : codes) answers_[code] = Fields29(1, 0, 0, 1);
    CKavroQxDevice& d = Scripted();
    Page(d, true);
    for (int round = 0; round < 2; ++round)
        for (const char* code : codes) EXPECT_EQ(S_OK, GetString(d, code)) << code;
    for (const char* code : codes) EXPECT_EQ(Asked(code), 2) << code;
}

TEST_F(SettingCache, WithoutChangeMarksEveryReadReachesTheController)
{
    answers_["19A0"] = Values16({1, 2, 3, 4, 5, 6});
    CKavroQxDevice& d = Scripted();
    Page(d, false);
    GetString(d, "19A0");
    GetString(d, "19A0");
    EXPECT_EQ(Asked("19A0"), 2);
    // The reply is still kept for the server's own users.
    ASSERT_NE(d.CachedText("19A0"), nullptr);
    EXPECT_EQ(*d.CachedText("19A0"), "1,2,3,4,5,6");

    // Marks on: what was read without them is asked once more, then comes from the cache.
    Page(d, true);
    GetString(d, "19A0");
    GetString(d, "19A0");
    EXPECT_EQ(Asked("19A0"), 3);
    // Marks off again (another hub set-up): a change made from now on is never marked.
    Page(d, false);
    Page(d, true);
    GetString(d, "19A0");
    EXPECT_EQ(Asked("19A0"), 4);
}

TEST_F(SettingCache, AStatusPageDropsWhatItMarksChanged)
{
    for (const char* code : {"19A0", "1BA0", "0BF2", "19A2"}) answers_[code] = Values16({1, 2});
    CKavroQxDevice& d = Scripted();
    Page(d, true);
    for (const char* code : {"19A0", "1BA0", "0BF2", "19A2"}) GetString(d, code);
    Advise(Itf(d), sink_);

    // A page without marks is kept, so that the next one differs from it.
    BYTE before[64] = {0x40, 0x55};
    qxs::StoreStatusPage(d.Slot(), before);
    d._GetStatus();
    ASSERT_EQ(d.KeptPage()[1], 0x55);

    BYTE page[64] = {0x40};
    page[58] = 0x01;
    page[59] = 0x20;
    page[60] = 0x02;  // the "0BE2" table
    // Byte 2 bit 1 clear: nothing is dropped.
    qxs::StoreStatusPage(d.Slot(), page);
    d._GetStatus();
    for (const char* code : {"19A0", "1BA0", "0BF2", "19A2"})
        EXPECT_TRUE(qxs::DeviceCoreAccess::Cache(d).Holds(code)) << code;
    EXPECT_TRUE(hooks_.cacheDrops.empty());

    page[2] = 0x02;
    page[3] = 0x01;  // a new page
    qxs::StoreStatusPage(d.Slot(), page);
    d._GetStatus();
    for (const char* code : {"19A0", "1BA0", "0BF2"})
        EXPECT_FALSE(qxs::DeviceCoreAccess::Cache(d).Holds(code)) << code;
    EXPECT_TRUE(qxs::DeviceCoreAccess::Cache(d).Holds("19A2"));
    // The mirror hears of the element table the page marks, and of no other.
    auto told = [&](const char* table) {
        return std::count_if(hooks_.cacheDrops.begin(), hooks_.cacheDrops.end(),
                             [&](const std::string& c) { return qxs::IsCachedCommand(c, table); });
    };
    EXPECT_GT(told("0BE2"), 0);
    EXPECT_EQ(told("0BE0"), 0);
}

TEST_F(SettingCache, AMarkOnAPageThatIsNotKeptStillDrops)
{
    answers_["0BF2"] = Values16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    CKavroQxDevice& d = Scripted();
    Page(d, true);
    GetString(d, "0BF2");
    GetString(d, "0BF2");
    ASSERT_EQ(Asked("0BF2"), 1);
    // In overlapped mode a new page is only logged, but the mark it carries lives for this page
    // alone.
    ASSERT_EQ(S_OK, d.put_Overlapped(1));
    Page(d, true, 0, 0x20);
    ASSERT_EQ(S_OK, d.put_Overlapped(0));
    GetString(d, "0BF2");
    EXPECT_EQ(Asked("0BF2"), 2);
    GetString(d, "0BF2");
    ASSERT_EQ(Asked("0BF2"), 2);

    // A page a client takes itself, before the status path reads one.
    BYTE page[64] = {0x40};
    page[2] = 0x02;
    page[59] = 0x20;
    ASSERT_TRUE(qxs::StoreStatusPage(d.Slot(), page));
    std::string all;
    EXPECT_EQ(S_OK, GetString(d, "STATUS_ALL", &all));
    GetString(d, "0BF2");
    EXPECT_EQ(Asked("0BF2"), 3);
}

TEST(StatusCodePacking, EachCodeWritesItsBytes)
{
    struct Case {
        const char* command;
        const char* reply;
        int byte;
        BYTE before;
        BYTE after;
    } rows[] = {
        {"29A0", "1,2,0,3", 6, 0, BYTE(((2 * 32 + 1) * 4) | 3)},
        {"29A1", "1,0,0,1", 6, 0, BYTE((1 * 4) | 2)},
        {"29A3", "1,0,0,1", 8, 0, BYTE(4 + 2)},
        {"29A3", "1,0,0,2", 8, 0, BYTE(4 + 1)},
        {"29AB", "0,1,3,1", 18, 0, BYTE(0x80 | 0x40 | 1)},
        {"29AB", "0,1,2,1", 18, 0, BYTE((((1 * 8) | 2) * 16) | 1)},
        {"29AD", "0,1,2,0", 19, 0x33, 0x33},
        {"29AD", "0,1,2,2", 19, 0x33, BYTE((((1 * 8) | 2) * 16) + 1)},
        {"29AF", "0,1,1,2", 21, 0, BYTE(4 | 2)},
        {"29B0", "1,3,0,0", 21, 0x01, BYTE(0x01 | 0x30 | 2)},
        {"29B1", "0,0,0,3", 22, 0, BYTE(0xE0 | 3)},
        {"29BA", "7,0,0,0", 29, 0x55, 0x55},
        {"29BA", "3", 29, 0x55, 4},
        {"1cb0,1", "0,3", 17, 0, BYTE((1 * 4) | 1)},
        {"1CB0,1", "0,1", 17, 0x77, 0x77},
        {"1BB0,1", "0,4", 31, 0x01, 0x05},
        {"29ZZ", "1,2,3,4", 6, 0x11, 0x11},
    };
    for (const Case& r : rows) {
        BYTE image[64] = {};
        image[r.byte] = r.before;
        qxs::PackStatusCode(r.command, r.reply, image);
        EXPECT_EQ(image[r.byte], r.after) << r.command << " " << r.reply;
    }
    BYTE image[64] = {};
    qxs::PackStatusCode("29AB", "400000,0,0,0", image);
    EXPECT_EQ(image[40] << 24 | image[41] << 16 | image[42] << 8 | image[43], 400000);
    qxs::PackStatusCode("29B6", "258", image);
    EXPECT_EQ(image[34], 1);
    EXPECT_EQ(image[35], 2);
}

TEST_F(SettingCache, AFailedStatusCodeQueryLeavesTheImage)
{
    CKavroQxDevice& d = Scripted();  // answers nothing
    BYTE image[64];
    std::memset(image, 0x5A, sizeof image);
    EXPECT_NE(S_OK, d.QueryStatusCode("29A0", image));
    for (BYTE b : image) EXPECT_EQ(b, 0x5A);
}

TEST_F(SettingCache, LogLevelSevenIsKeptByTheDeviceButNotByTheLog)
{
    HKEY key = nullptr;
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegCreateKeyExA(HKEY_CURRENT_USER, qxs::kLogSettingsKey, 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegSetValueExA(key, "LogLevel", 0, REG_SZ, reinterpret_cast<const BYTE*>("7"), 2);
    RegCloseKey(key);
    qxs::SetLogLevel(2);
    CKavroQxDevice* d = NewDevice();
    d->LoadLogSettings();
    EXPECT_EQ(d->LogLevel(), 7u);
    EXPECT_EQ(qxs::LogLevel(), 2u);
}

TEST_F(SettingCache, TurretCodesAndCachedCommandMatching)
{
    answers_["19A3"] = Values16({0, 0, 1, 0, 1, 0});
    answers_["19A4"] = Values16({0, 0, 0, 0, 0, 0});
    answers_["19B1"] = Values16({4, 1});
    CKavroQxDevice& d = Scripted();
    EXPECT_EQ(d.GetTurretCode("19a3"), 3);
    EXPECT_EQ(asked_.front(), "19A3");
    EXPECT_EQ(d.GetTurretCode("19A4"), 0);
    EXPECT_EQ(d.GetTurretCode("19B1"), 4);
    EXPECT_EQ(d.GetTurretCode("19B2"), 0);  // not answered: a failed read
    EXPECT_EQ(d.GetTurretCode("29AB"), 0);

    EXPECT_TRUE(CKavroQxDevice::IsCachedCommand("19A0,1,2", "  19A0"));
    EXPECT_FALSE(CKavroQxDevice::IsCachedCommand("19a0,1,2", "19A0"));
    EXPECT_FALSE(CKavroQxDevice::IsCachedCommand("19A", "19A"));
}

}  // namespace
