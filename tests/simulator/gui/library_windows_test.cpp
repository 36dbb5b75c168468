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
    // Looks only at the direct children of the window. A page that exists but is hidden counts as
    // not shown.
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
        thread = std::make_unique<WindowThread>(
            [this] {
                // The load runs on the host thread because a window belongs to the thread that
                // creates it, and that thread must then serve its messages. Main is null when the
                // settings show no window at load.
                module = LoadLibraryA("QxDummy.dll");
                return gt::FindDialog("Qx Device Simulator", 0);
            },
            translate);
        // The exports can be looked up here because the thread's constructor returns only after
        // the load has set module.
        send = reinterpret_cast<Export>(GetProcAddress(module, "Send"));
        receive = reinterpret_cast<Export>(GetProcAddress(module, "Receive"));
        show = reinterpret_cast<ShowExport>(GetProcAddress(module, "ShowQxDummyGui"));
    }
    // The text unit's answer to `line`, without CR LF.
    std::string Ask(const std::string& line)
    {
        // The packet starts as all zeros, so zeros follow the copied line. The line must fit into
        // one packet.
        Packet p{};
        std::memcpy(p.data(), line.data(), line.size());
        send(p.data());
        // Polls up to 500 times with 10 ms between, about 5 seconds in all.
        for (int i = 0; i < 500; ++i) {
            Packet reply{};
            // The first byte selects the unit on the way in: 1 for the text unit, where the laser
            // test below passes 2. It is none of the letters a, o or n, so an untouched packet is
            // not mistaken for an answer.
            reply[0] = 1;
            if (receive(reply.data()) == 0 && (reply[0] == 'a' || reply[0] == 'o' || reply[0] == 'n')) {
                std::string text(reinterpret_cast<const char*>(reply.data()));
                while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
                return text;
            }
            Sleep(10);
        }
        // A plain text makes the caller's comparison fail with a readable reason.
        return "no reply";
    }
    HWND Main() const { return thread->Main(); }

    HMODULE module = nullptr;
    Export send = nullptr;
    Export receive = nullptr;
    ShowExport show = nullptr;
    // Declared last and so destroyed first, while the members that its load function reaches
    // through this still exist.
    std::unique_ptr<WindowThread> thread;
};

TEST(LibraryWindows, LoadingWithTheShippedSettingsShowsTheFunctionTab)
{
    PlantLibrary();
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

    // By default a dialog takes Return and Escape as OK and Cancel. Here neither may close the
    // window or change its page, and a click on the page already shown must keep the same page
    // window.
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
    // The handle is kept so that it can still be tested after the window is gone.
    HWND main = lib.Main();
    ASSERT_TRUE(kp::gui::input::Close(main));
    // An empty Run is a round trip through the window thread, so the close has been dealt with
    // before the handle is checked.
    lib.thread->Run([] {});
    EXPECT_FALSE(IsWindow(main));
    int shown = -1;
    lib.thread->Run([&] { shown = lib.show(nullptr, 1); });
    // Once the user has closed the window, a show request still returns 0 but brings no window
    // back.
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(kp::gui::TopLevelDialogs().empty());
    EXPECT_EQ(lib.Ask("cTSO1\r"), "oTSO");  // refreshes find no window
    lib.thread->Run([] {});
    EXPECT_EQ(boxes.Unexpected(), 0);
}

// With IsShowWindow 3 the load shows the laser unit window too; its NormalControl page acts on
// the unit the library simulates.
TEST(LibraryWindows, BothWindowsWithTheLaserUnitOnItsOwn)
{
    PlantLibrary();
    const std::string command = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
    // Written after the library is planted and before it is loaded, since the setting decides what
    // the load shows.
    ASSERT_TRUE(WritePrivateProfileStringA("ShowWindow", "IsShowWindow", "3", command.c_str()));
    LoadedLibrary lib;
    ASSERT_NE(lib.Main(), nullptr);
    HWND laser = gt::FindDialog("QM5R Device Simulator", 0);
    ASSERT_NE(laser, nullptr);
    EXPECT_TRUE(IsWindowVisible(laser));
    EXPECT_EQ(GetWindowThreadProcessId(laser, nullptr), lib.thread->Tid());
    HWND normal = ShownPage(laser, kDlg4LaserSetting);
    ASSERT_NE(normal, nullptr);
    ASSERT_TRUE(gt::Click(normal, IDC_USB));

    Packet request{};
    // The last two bytes are the controller query 19 40. It goes through the library's own
    // exports, so the answer shows that the click reached the simulated unit.
    const uint8_t head[] = {0x01, 0x00, 0x70, 0x00, 0x30, 0x31, 0x00, 0x09, 0x00, 0x00, 0x19, 0x40};
    std::memcpy(request.data(), head, sizeof head);
    lib.send(request.data());
    Packet reply{};
    bool answered = false;
    for (int i = 0; i < 500 && !answered; ++i) {
        // The packet is cleared and the unit number set again for each try, because receive may
        // have written over both.
        reply = Packet{};
        reply[0] = 2;
        // The reply's command byte is the request's 0x19 plus 0x40, so 0x59 with 0x40 after it
        // marks the answer to this query. Other packets are passed over.
        answered = lib.receive(reply.data()) == 0 && reply[10] == 0x59 && reply[11] == 0x40;
        if (!answered) Sleep(10);
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(Word(reply, 14), 1);

    gt::ScriptedResponder boxes;
    boxes.Answer("Close?", IDYES);
    ASSERT_TRUE(kp::gui::input::Close(laser));
    lib.thread->Run([] {});
    // Closing the laser window ends that window alone; the main window lives on.
    EXPECT_FALSE(IsWindow(laser));
    EXPECT_TRUE(IsWindow(lib.Main()));
    EXPECT_EQ(boxes.Boxes().at(0).caption, "QM5R Dummy");
}

LRESULT Quiet(HWND, UINT, WPARAM, LPARAM) { return 0; }

KP_TEST_CHILD(OwnAWindow)
{
    HWND w = kp::user::CreateWindowFor(kp::user::Charset::Ansi, &Quiet, nullptr, nullptr, nullptr);
    if (!w) return 1;
    // The handle goes to the parent test as a decimal number on one line.
    kp::testing::ChildSay(std::to_string(reinterpret_cast<uintptr_t>(w)));
    // Waits for a line from the parent. If the child ended sooner, its window would go with it and
    // the handle would name nothing.
    kp::testing::ChildHear();
    return 0;
}

// The show request carries a client's window: a window of another process counts as no parent.
TEST(LibraryWindows, AParentOfAnotherProcessCountsAsNone)
{
    kp::testing::Child other = kp::testing::Child::Start("OwnAWindow");
    std::string line;
    ASSERT_TRUE(other.ReadLine(line));
    void* foreign = reinterpret_cast<void*>(uintptr_t(std::stoul(line)));

    PlantLibrary();
    const std::string command = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("ShowWindow", "IsShowWindow", "0", command.c_str()));
    LoadedLibrary lib;
    // With IsShowWindow 0 the load shows nothing, so the window found later comes from the show
    // request.
    EXPECT_EQ(lib.Main(), nullptr);
    EXPECT_EQ(lib.Ask("rVER\r"), "aVERV1.00");  // a text line wishes for the main window
    lib.thread->Run([&] { lib.show(foreign, 1); });
    HWND main = gt::FindDialog("Qx Device Simulator", 0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(main, nullptr), lib.thread->Tid());
    EXPECT_TRUE(IsWindowVisible(main));
    RECT r{};
    GetWindowRect(main, &r);
    // Without a parent the window is centred in the work area: a width of 400 in a work area of
    // 1000 would put its left edge at 300.
    EXPECT_EQ(r.left, (kp::gui::kWorkArea.right - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, (kp::gui::kWorkArea.bottom - (r.bottom - r.top)) / 2);
    lib.thread->Run([&] { lib.show(foreign, 0); });
    EXPECT_FALSE(IsWindowVisible(main));
    // Lets the child pass its wait and end.
    other.Say("end");
    other.Wait();
}

// Runs in a process of its own because it unloads the library while its windows are up. The return
// codes 2 to 5 tell which step failed.
KP_TEST_CHILD(SaveVersionThenUnload)
{
    // Made before the library is loaded, so the question about changed settings finds its answer
    // ready.
    gt::ScriptedResponder boxes;
    boxes.Answer("Settings have changed.\nDo you want to save the changes?", IDYES);
    PlantLibrary();
    {
        LoadedLibrary lib;
        if (!lib.Main()) return 2;
        if (!gt::Click(lib.Main(), IDC_3LASER_SETTING)) return 3;
        HWND page = ShownPage(lib.Main(), kDlgLaserSetting);
        // The edit is emptied first, then the version is typed as keystrokes.
        if (!page || !SetDlgItemTextA(page, IDC_VERSION, "") || !gt::TypeText(page, IDC_VERSION, "V2.10")) return 4;
        // Leaving the page with a changed version raises the question, and Yes makes the new
        // version the one in use.
        if (!gt::Click(lib.Main(), IDC_STATUS)) return 5;
        // One line carries both results: the number of boxes raised and the version a client now
        // gets.
        kp::testing::ChildSay(std::to_string(boxes.Boxes().size()) + " " + lib.Ask("rVER\r"));
        FreeLibrary(lib.module);  // the unload, from another thread than the windows'
    }
    // Said only after the unload and the end of the host thread, so a hang in either shows up as a
    // missing line.
    kp::testing::ChildSay("unloaded");
    return 0;
}

TEST(LibraryWindows, ASavedVersionIsAnsweredAndWrittenAtUnload)
{
    auto child = kp::testing::Child::Start("SaveVersionThenUnload");
    child.ExpectLine("1 aVERV2.10");
    child.ExpectLine("unloaded");
    // The file is read only after the child has ended, when its writing is done.
    EXPECT_EQ(child.Wait(), 0);
    const std::string saved = kp::testing::Sandbox::AppDataDir() + "/Kavro/Shared/Data/Qx/QxDummy/QxCommand.ini";
    char version[16] = {};
    // The default is empty, so a missing file or key fails the comparison below.
    GetPrivateProfileStringA("LaserShutter", "Version", "", version, sizeof version, saved.c_str());
    EXPECT_STREQ(version, "V2.10");
}

}  // namespace
