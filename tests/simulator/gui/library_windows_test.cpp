// The windows of the built library, loaded by name on a host thread as the server loads it.
#include <cstring>

#include "platform/base/clock.h"
#include "platform/fs/profile.h"
#include "platform/gui/input_injection.h"
#include "platform/module/library_loader.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/simulator/engine/library_fixture.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

using Export = int (*)(uint8_t*);
using ShowExport = int (*)(void*, int);

// The page dialog of template `dialogId` shown in `main`, null when none.
HWND ShownPage(HWND main, int dialogId)
{
    kp::gui::ControlView view;
    if (!kp::gui::ViewOf(main, view)) return nullptr;
    for (const kp::gui::ControlView& child : view.children)
        if (child.isDialog && child.id == dialogId && child.visible) return child.hwnd;
    return nullptr;
}

// The library loaded on a host thread that then serves its windows.
struct LoadedLibrary {
    explicit LoadedLibrary(bool translate = true)
    {
        PlantLibrary();
        thread = std::make_unique<WindowThread>(
            [this] {
                module = LoadLibraryA("QxDummy.dll");
                return gt::FindDialog("Qx Device Simulator", 0);
            },
            translate);
        send = reinterpret_cast<Export>(GetProcAddress(module, "Send"));
        receive = reinterpret_cast<Export>(GetProcAddress(module, "Receive"));
        show = reinterpret_cast<ShowExport>(GetProcAddress(module, "ShowQxDummyGui"));
    }
    // The text unit's answer to `line`, without CR LF.
    std::string Ask(const std::string& line)
    {
        Packet p{};
        std::memcpy(p.data(), line.data(), line.size());
        send(p.data());
        for (int i = 0; i < 500; ++i) {
            Packet reply{};
            reply[0] = 1;
            if (receive(reply.data()) == 0 && (reply[0] == 'a' || reply[0] == 'o' || reply[0] == 'n')) {
                std::string text(reinterpret_cast<const char*>(reply.data()));
                while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
                return text;
            }
            Sleep(10);
        }
        return "no reply";
    }
    HWND Main() const { return thread->Main(); }

    HMODULE module = nullptr;
    Export send = nullptr;
    Export receive = nullptr;
    ShowExport show = nullptr;
    std::unique_ptr<WindowThread> thread;
};

TEST(LibraryWindows, LoadingWithTheShippedSettingsShowsTheFunctionTab)
{
    LoadedLibrary lib;
    ASSERT_NE(lib.Main(), nullptr);
    gt::ScriptedResponder boxes;
    EXPECT_TRUE(IsWindowVisible(lib.Main()));
    HWND host = ShownPage(lib.Main(), kDlgOperation);
    ASSERT_NE(host, nullptr);
    kp::gui::ControlView tab = gt::Read(host, IDC_OPERATION_TAB);
    ASSERT_FALSE(tab.items.empty());
    EXPECT_EQ(tab.items[0], "Function");
    EXPECT_EQ(tab.selection, 0);

    ASSERT_TRUE(gt::Press(lib.Main(), VK_RETURN));
    ASSERT_TRUE(gt::Press(lib.Main(), VK_ESCAPE));
    ASSERT_TRUE(gt::Click(lib.Main(), IDC_OPERATION));
    EXPECT_EQ(ShownPage(lib.Main(), kDlgOperation), host);
    EXPECT_TRUE(boxes.Boxes().empty());

    // A command of the three-laser unit shows on its page.
    ASSERT_TRUE(gt::Click(lib.Main(), IDC_3LASER_SETTING));
    HWND page = ShownPage(lib.Main(), kDlgLaserSetting);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(lib.Ask("cTSO3\r"), "oTSO");
    ASSERT_TRUE(gt::Settle(lib.Main()));
    EXPECT_EQ(gt::Read(page, IDC_SHUTTER3_OPEN).check, UINT(BST_CHECKED));
    EXPECT_EQ(gt::Read(page, IDC_SHUTTER1_CLOSE).check, UINT(BST_CHECKED));

    ASSERT_TRUE(gt::Click(lib.Main(), IDC_4LASER_SETTING));
    EXPECT_NE(ShownPage(lib.Main(), 226), nullptr);

    boxes.Answer("Close?", IDNO);
    ASSERT_TRUE(gt::Click(lib.Main(), IDC_CLOSE));
    EXPECT_TRUE(IsWindow(lib.Main()));
    boxes.Answer("Close?", IDYES);
    HWND main = lib.Main();
    ASSERT_TRUE(kp::gui::input::Close(main));
    lib.thread->Run([] {});
    EXPECT_FALSE(IsWindow(main));
    int shown = -1;
    lib.thread->Run([&] { shown = lib.show(nullptr, 1); });
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(kp::gui::TopLevelDialogs().empty());
    EXPECT_EQ(lib.Ask("cTSO1\r"), "oTSO");  // refreshes find no window
    lib.thread->Run([] {});
    EXPECT_EQ(boxes.Unexpected(), 0);
}

TEST(LibraryWindows, AParentThatIsNoWindowOfThisProcessCountsAsNone)
{
    LoadedLibrary lib;
    ASSERT_NE(lib.Main(), nullptr);
    int shown = -1;
    // Not a window of this process: the window stays where it is, centred on the work area.
    RECT before{}, after{};
    GetWindowRect(lib.Main(), &before);
    lib.thread->Run([&] { shown = lib.show(reinterpret_cast<void*>(uintptr_t(0x7FFF0001)), 0); });
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(IsWindowVisible(lib.Main()));
    lib.thread->Run([&] { shown = lib.show(reinterpret_cast<void*>(uintptr_t(0x7FFF0001)), 1); });
    EXPECT_TRUE(IsWindowVisible(lib.Main()));
    GetWindowRect(lib.Main(), &after);
    EXPECT_EQ(after.left, before.left);
    const LONG width = after.right - after.left;
    EXPECT_EQ(after.left, (kp::gui::kWorkArea.right - width) / 2);
    EXPECT_EQ(kp::gui::TopLevelDialogs().size(), 1u);
}

KP_TEST_CHILD(SaveVersionThenUnload)
{
    gt::ScriptedResponder boxes;
    boxes.Answer("Settings have changed.\nDo you want to save the changes?", IDYES);
    std::string answer;
    {
        LoadedLibrary lib;
        if (!lib.Main()) return 2;
        if (!gt::Click(lib.Main(), IDC_3LASER_SETTING)) return 3;
        HWND page = ShownPage(lib.Main(), kDlgLaserSetting);
        if (!page || !SetDlgItemTextA(page, IDC_VERSION, "") || !gt::TypeText(page, IDC_VERSION, "V2.10")) return 4;
        if (!gt::Click(lib.Main(), IDC_STATUS)) return 5;
        kp::testing::ChildSay(std::to_string(boxes.Boxes().size()) + " " + lib.Ask("rVER\r"));
        FreeLibrary(lib.module);  // the unload, from another thread than the windows'
    }
    kp::testing::ChildSay("unloaded");
    return 0;
}

TEST(LibraryWindows, ASavedVersionIsAnsweredAndWrittenAtUnload)
{
    auto child = kp::testing::Child::Start("SaveVersionThenUnload");
    child.ExpectLine("1 aVERV2.10");
    child.ExpectLine("unloaded");
    EXPECT_EQ(child.Wait(), 0);
    const std::string saved = kp::testing::Sandbox::AppDataDir() + "/Kavro/Shared/Data/Qx/QxDummy/QxCommand.ini";
    char version[16] = {};
    GetPrivateProfileStringA("LaserShutter", "Version", "", version, sizeof version, saved.c_str());
    EXPECT_STREQ(version, "V2.10");
}

}  // namespace
