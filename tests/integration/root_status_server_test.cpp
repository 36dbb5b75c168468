// The microscope root's status decoder, raw commands and position reads against the server
// program and the simulator, with the stand-ins as accessories.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "tests/integration/library_server_fixture.h"

namespace {

CComBSTR B(const std::string& text)
{
    CComBSTR out;
    out.Attach(kp::bstr::FromUtf8(text));
    return out;
}

// The sandbox's stand-ins as accessories, whose log shows the texts they get.
class RootStatusServer : public kp::testing::LibraryServerTest {
protected:
    RootStatusServer() : LibraryServerTest({.library = false}) {}

    void SetUp() override
    {
        LibraryServerTest::SetUp();
        if (HasFatalFailure()) return;
        CComPtr<IKavroQxDevice> device;
        ASSERT_EQ(S_OK, root->get_Device(&device));
        ASSERT_NE(nullptr, device.p);
    }
    // The texts the stand-in named `object` got, in order, since `log` was last emptied.
    static std::vector<std::string> TextsOf(const std::vector<std::string>& log, const std::string& object)
    {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            size_t status = line.find(" status ");
            if (line.rfind(object + "#", 0) == 0 && status != std::string::npos) out.push_back(line.substr(status + 8));
        }
        return out;
    }
    // Pumps, gathering the stand-ins' log, until `done` holds for it.
    bool GatherUntil(std::vector<std::string>& log, const std::function<bool(const std::vector<std::string>&)>& done,
                     DWORD ms = 20000)
    {
        return PumpUntil(
            [&] {
                for (std::string& line : TakeLog()) log.push_back(std::move(line));
                return done(log);
            },
            ms);
    }
    static bool EndsWith(const std::string& text, const std::string& tail)
    {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }
};

TEST_F(RootStatusServer, NosepieceMoveAndTheWholePage)
{
    // The simulator remembers where the nosepiece stood: turn it to 1 first, so the turn
    // looked at is a long one.
    ASSERT_EQ(S_OK, root->SendData(B("21A0,1,0,0")));
    std::vector<std::string> away;
    ASSERT_TRUE(GatherUntil(
        away,
        [](const std::vector<std::string>& l) {
            for (const std::string& text : TextsOf(l, "Nosepiece"))
                if (text.find("NOSEPIECE POSITION") != std::string::npos && EndsWith(text, " 1")) return true;
            return false;
        }));
    Pump(300);
    TakeLog();
    ASSERT_EQ(S_OK, root->SendData(B("21A0,5,0,0")));
    std::vector<std::string> log;
    auto atFive = [&](const std::vector<std::string>& l) {
        for (const std::string& text : TextsOf(l, "Nosepiece"))
            if (text.find("NOSEPIECE POSITION") != std::string::npos && EndsWith(text, " 5")) return true;
        return false;
    };
    ASSERT_TRUE(GatherUntil(log, atFive));
    std::vector<std::string> positions;
    for (const std::string& text : TextsOf(log, "Nosepiece"))
        if (text.find("NOSEPIECE POSITION") != std::string::npos) positions.push_back(text.substr(text.size() - 1));
    // Pages may still show the old position; from the start of the turn every page says 0
    // until it stands. A server that reads its pages late may see no page of the turn itself.
    size_t i = 0;
    while (i < positions.size() && positions[i] == "1") ++i;
    while (i < positions.size() && positions[i] == "0") ++i;
    ASSERT_LT(i, positions.size());
    for (; i < positions.size(); ++i) EXPECT_EQ("5", positions[i]) << i;

    // A second root asks for the whole page and decodes it as its first.
    CComPtr<IKavroQx> second;
    ASSERT_EQ(S_OK, MakeRoot(second));
    CComBSTR page;
    ASSERT_EQ(S_OK, second->GetData(B("STATUS_ALL"), &page));
    ASSERT_NE(std::string::npos, kp::bstr::ToUtf8(page).find("STATUS UPDATE "));
    TakeLog();
    EXPECT_EQ(S_OK, second->_OnStatusChanged(page));
    std::vector<std::string> first = TakeLog();
    std::vector<std::string> nosepiece = TextsOf(first, "Nosepiece");
    ASSERT_GE(nosepiece.size(), 2u);
    EXPECT_EQ(0u, nosepiece[0].rfind("DEVICE VALUE: NOSEPIECE ISMOUNTED ", 0));
    EXPECT_NE("DEVICE VALUE: NOSEPIECE ISMOUNTED 0", nosepiece[0]);
    EXPECT_TRUE(EndsWith(nosepiece[1], " 5")) << nosepiece[1];
    size_t mounted = 0;
    for (const std::string& line : first)
        if (line.find("ISMOUNTED 1") != std::string::npos) ++mounted;
    EXPECT_GE(mounted, 5u);
    second.Release();
}

TEST_F(RootStatusServer, StageMovesThenPositions)
{
    // Each axis passes through another point first, so the last move changes the page
    // whatever position the simulator remembered.
    ASSERT_EQ(S_OK, root->SendData(B("21AD,11000,1,1")));
    ASSERT_EQ(S_OK, root->SendData(B("21AE,-2000,1,1")));
    ASSERT_EQ(S_OK, root->SendData(B("21AD,12000,1,1")));
    ASSERT_EQ(S_OK, root->SendData(B("21AE,-3000,1,1")));
    std::vector<std::string> log;
    DWORD asked = GetTickCount();
    auto arrived = [&](const std::vector<std::string>& l) {
        // The pushed pages may stop short of an axis's last step: ask for the whole page too.
        if (GetTickCount() - asked > 500) {
            asked = GetTickCount();
            CComBSTR page;
            if (root->GetData(B("STATUS_ALL"), &page) == S_OK) root->_OnStatusChanged(page);
        }
        bool x = false, y = false;
        for (const std::string& text : TextsOf(l, "XDrive")) x = x || EndsWith(text, "  12000");
        for (const std::string& text : TextsOf(l, "YDrive")) y = y || EndsWith(text, "  -3000");
        return x && y;
    };
    ASSERT_TRUE(GatherUntil(log, arrived, 60000)) << [&] {
        std::string all;
        for (const std::string& t : TextsOf(log, "XDrive")) all += t + "\n";
        for (const std::string& t : TextsOf(log, "YDrive")) all += t + "\n";
        return all;
    }();
    Pump(200);
    EnumPositionChange changed = PositionChangeUnknow;
    ASSERT_EQ(S_OK, root->get__PositionIsChanged(&changed));
    EXPECT_EQ(PositionChangeXY, changed);

    LONG x = 0, y = 0, z = 0, piezo = 0, offset = 0;
    ASSERT_EQ(S_OK, root->GetPositionEx(&x, &y, &z, &piezo, &offset));
    EXPECT_EQ(12000, x);
    EXPECT_EQ(-3000, y);
    ASSERT_EQ(S_OK, root->get__PositionIsChanged(&changed));
    EXPECT_EQ(PositionNoChange, changed);
}

TEST_F(RootStatusServer, ControllerReads)
{
    CComBSTR text;
    ASSERT_EQ(S_OK, root->ReadVersion(1, &text));
    ASSERT_NE(nullptr, text.m_str);
    EXPECT_FALSE(kp::bstr::ToUtf8(text).empty());
    text.Empty();
    ASSERT_EQ(S_OK, root->ReadVersion(10, &text));
    ASSERT_NE(nullptr, text.m_str);
    EnumSystemType type = SystemTypeUnknown;
    EXPECT_EQ(S_OK, root->get__SystemType(&type));
}

}  // namespace
