// The main window and its page switching, on the engine with stand-in pages.
#include <sstream>

#include "platform/base/clock.h"

#include "platform/gui/input_injection.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

// The tests match this text exactly, both as the question asked on a tab change and as the one
// asked on a page change, so the two must keep the same wording.
const char* kMainSaveQuestion = "Settings have changed.\nDo you want to save the changes?";

// The refresh table as the pages' Parts list it, page by page.
const std::pair<int, const char*> kListed[] = {
    {101, "11AC"},
    {102, "01D0 01D2 01D3 01D5 11B3 11B4 20A2 20A3 20A4 20A5 20A6 20A7 20A8 20A9 20AB 20AD 20AE 20AF 20BA 21A0 21A2 "
          "21A3 21A4 21A5 21A6 21A7 21A8 21A9 21AB 21AC 21AD 21AE 21AF 21B0 21B1 21B2 21B5 21B6 21B9 21BA 22A0 22A2 "
          "22A3 22A4 22A5 22A6 22A8 22A9 22AB 22AC 22AD 22AE 22AF 22B6 22BA 23A7 23AB 23AF 23B1 23B2 23B5 23B9"},
    {201, "01D0 01D2 01D3 01D5 03E0 03E2 03E4 03E6 03E8 11A0 11A2 11A3 11A4 11A5 11A6 11A9 11B1 11B2 12A0 12A3 12AB "
          "14A8 14AF 20A2 20A3 20A4 20A5 20A6 20A7 20A8 20A9 20AB 20AD 20AE 20AF 20BA 21A0 21A2 21A3 21A4 21A5 21A6 "
          "21A7 21A8 21A9 21AB 21AC 21AD 21AE 21AF 21B0 21B1 21B2 21B5 21B6 21B9 21BA 22A0 22A2 22A3 22A4 22A5 22A6 "
          "22A8 22A9 22AB 22AC 22AD 22AE 22AF 22B6 22BA 23A7 23AB 23AF 23B1 23B2 23B5 23B9 28AF"},
    {202, "03F0 03F1 03F2 03F5 03F6"},
    {401, "01D0 01D2 01D3 01D5 03E0 11A0"},
    {402, "01D0 01D2 01D3 01D5 03E4 11A3 11A4"},
    {403, "01D0 01D2 01D3 01D5 03E6 11A6"},
    {404, "01D0 01D2 01D3 01D5 03E8 11A5"},
    {405, "01D0 01D2 01D3 01D5 03E2 11A2"},
    {406, "01D0 01D2 01D3 01D5 11B1 11B2 11B3 11B4 12A3"},
    {407, "03F1 03F5"},
    {408, "03F2 03F6"},
};

// Collects the keys that the table lists for pages first to last, both ends included. Being a set,
// it holds a key once however many pages list it: 01D0 stands under 401 to 406 but counts once in
// KeysOf(401, 410). Pages without a row, such as 409 and 410, add nothing.
std::set<int> KeysOf(int first, int last)
{
    std::set<int> keys;
    for (const auto& [page, list] : kListed) {
        if (page < first || page > last) continue;
        std::istringstream in(list);
        // The lists are hexadecimal text without a prefix, hence base 16: "11AC" becomes 4524.
        std::string key;
        while (in >> key) keys.insert(std::stoi(key, nullptr, 16));
    }
    return keys;
}

class MainWindowTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The list must be filled before StartWindows, because the main window comes up with tab
        // 201 already showing. Pages 103 and 106 are not in it, so no refresh is logged under
        // those numbers.
        pages.standIns = {101, 102, 107, 201, 202, 301, 302, 303, 304, 305, 401, 402,
                          403, 404, 405, 406, 407, 408, 409, 410};
        StartWindows();
    }
    void SetChanged(int page, int answer)
    {
        std::lock_guard<std::mutex> hold(pages.log.lock);
        pages.log.changed[page] = answer;
    }
    int Saves(int page)
    {
        std::lock_guard<std::mutex> hold(pages.log.lock);
        return pages.log.saves[page];
    }
};

// Page 103 is the host of the operation tabs and 201 is the tab inside it, so the two numbers are
// checked separately.
TEST_F(MainWindowTest, OpensOnTheFunctionTabAndIgnoresEnterEscAndTheShownPagesButton)
{
    gt::ScriptedResponder boxes;
    EXPECT_EQ(CurrentPage(), 103);
    EXPECT_EQ(CurrentTab(), 201);
    EXPECT_EQ(Ready(), 1);
    HWND host = PageWindow();
    kp::gui::ControlView tab = gt::Read(host, IDC_OPERATION_TAB);
    ASSERT_EQ(tab.items.size(), 2u);
    EXPECT_EQ(tab.items[0], "Function");
    EXPECT_EQ(tab.items[1], "Ergo&Remote");
    EXPECT_EQ(tab.selection, 0);
    EXPECT_TRUE(IsWindowVisible(Main()));
    kp::gui::ControlView main;
    ASSERT_TRUE(kp::gui::ViewOf(Main(), main));
    EXPECT_EQ(main.text, "Qx Device Simulator");
    // The page stands 3 pixels right of the "Mode" group, at the top.
    RECT page{}, mode{}, window{};
    GetWindowRect(host, &page);
    GetWindowRect(GetDlgItem(Main(), IDC_MODE_GROUP), &mode);
    GetWindowRect(Main(), &window);
    EXPECT_EQ(page.left, mode.right + 3);
    EXPECT_EQ(page.top, window.top);

    // A dialog normally turns Enter and Esc into OK and Cancel commands, which could close the
    // window or press a button. Here neither may change anything.
    ASSERT_TRUE(gt::Press(Main(), VK_RETURN));
    ASSERT_TRUE(gt::Press(Main(), VK_ESCAPE));
    ASSERT_TRUE(gt::Click(Main(), IDC_OPERATION));
    // Comparing the handle as well as the page number shows that the page was left standing and
    // not rebuilt under the same number.
    EXPECT_EQ(PageWindow(), host);
    EXPECT_EQ(CurrentPage(), 103);
    EXPECT_TRUE(IsWindow(Main()));
    EXPECT_TRUE(boxes.Boxes().empty());

    // The hidden "4Laser" button still takes a click sent to it.
    EXPECT_FALSE(gt::Read(Main(), IDC_4LASER_SETTING).visible);
    ASSERT_TRUE(gt::Click(Main(), IDC_4LASER_SETTING));
    EXPECT_EQ(CurrentPage(), 107);
    EXPECT_FALSE(IsWindow(host));
}

// Takes both answers to the close question in turn. After No, the same page window must still be
// there; after Yes, later calls must neither bring a window back nor reach a page.
TEST_F(MainWindowTest, CloseAnsweredNoKeepsAllAndYesEndsTheWindowForGood)
{
    gt::ScriptedResponder boxes;
    boxes.Answer("Close?", IDNO);
    Open(IDC_STATUS);
    HWND page = PageWindow();
    ASSERT_TRUE(gt::Click(Main(), IDC_CLOSE));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qx Dummy");
    EXPECT_EQ(boxes.Boxes()[0].buttons, UINT(MB_YESNO));
    EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONQUESTION));
    EXPECT_TRUE(IsWindow(Main()));
    EXPECT_EQ(PageWindow(), page);
    EXPECT_EQ(Ready(), 1);

    boxes.Answer("Close?", IDYES);
    // The handle is kept because it is polled after the window has gone.
    HWND main = Main();
    ASSERT_TRUE(kp::gui::input::Close(main));
    // The window ends on its own thread, so the test polls for at most 500 times 10 ms, about 5
    // seconds, instead of expecting it to be gone at once.
    for (int i = 0; i < 500 && IsWindow(main); ++i) Sleep(10);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(page));
    EXPECT_EQ(CurrentPage(), 0);
    thread->Run([&] { windows->Show(WindowSeam::Microscope, nullptr, true); });
    EXPECT_TRUE(kp::gui::TopLevelDialogs().empty());
    EXPECT_TRUE(windows->Exists(WindowSeam::Microscope));  // the object stays, without a window
    engine->RefreshPages(0x21A0);
    engine->RefreshLaserSetting(1);
    // Run returns after its function has run on the window thread. The empty call gives that
    // thread a turn before the log is read; Settle needs a main window, and there is none now.
    thread->Run([] {});
    EXPECT_TRUE(pages.log.Refreshes().empty());
    EXPECT_EQ(boxes.Unexpected(), 0);
}

// Each key with each page and tab current reaches exactly the stand-in the table and the
// hosts' forwarding name.
TEST_F(MainWindowTest, EveryKeyReachesThePagesThatShowIt)
{
    const std::set<int> all = KeysOf(101, 410);
    // Pins the number of distinct keys, so that a key lost from the table or misread by the parser
    // fails here and does not quietly shrink the test.
    ASSERT_EQ(all.size(), 88u);
    struct View {
        int button;
        int tab;     // index, -1 for none
        int pageId;  // the stand-in that shows
        std::set<int> keys;
    };
    // A tab host passes on the keys of all its tabs to the tab that shows. Both operation tabs
    // therefore expect the keys of 201 and 202 together: 03F0 is listed under 202 alone, yet it
    // reaches 201 while that tab is current.
    std::vector<View> views = {
        {IDC_CONNECTION, -1, 101, KeysOf(101, 101)},
        {IDC_STATUS, -1, 102, KeysOf(102, 102)},
        {IDC_OPERATION, 0, 201, KeysOf(201, 202)},
        {IDC_OPERATION, 1, 202, KeysOf(201, 202)},
        {IDC_3LASER_SETTING, -1, 106, {}},
        {IDC_4LASER_SETTING, -1, 107, {}},
    };
    // Tab index i shows page 401 + i. Indexes 0 to 7 expect the joint keys of the whole window,
    // while 8 and 9, pages 409 and 410, expect none.
    for (int i = 0; i < 10; ++i) views.push_back({IDC_MICROSCOPE_SETTING, i, 401 + i, i < 8 ? KeysOf(401, 410) : std::set<int>{}});
    for (int i = 0; i < 5; ++i) views.push_back({IDC_DUMMY_SETTING, i, 301 + i, {}});

    for (const View& view : views) {
        SCOPED_TRACE(view.pageId);
        Open(view.button);
        if (view.tab >= 0) {
            ASSERT_TRUE(SelectTab(view.tab));
        }
        // Cleared after the page and tab stand, so that refreshes from opening them are not
        // counted.
        pages.log.Clear();
        for (int key : all) engine->RefreshPages(uint16_t(key));
        ASSERT_TRUE(gt::Settle(Main()));
        // Keys are sent in the ascending order of the set, and view.keys ascends too, so the lists
        // can be compared directly. A key that arrives twice or at a wrong page also fails the
        // comparison.
        std::vector<std::pair<int, int>> expected;
        for (int key : view.keys) expected.emplace_back(view.pageId, key);
        EXPECT_EQ(pages.log.Refreshes(), expected);
    }
}

// The two top bits of a key decide whether pages hear of it. 0xA1A0 is 0x21A0 with bit 15 set and
// arrives as plain 0x21A0; with bit 14 set, as in 0x61A0 and 0xE1A0, nothing arrives.
TEST_F(MainWindowTest, KindBitsAndPacketsRouteAsTheirCommands)
{
    struct Case {
        int button;
        uint16_t key;
        std::vector<std::pair<int, int>> reached;
    } cases[] = {
        {IDC_STATUS, 0xA1A0, {{102, 0x21A0}}},
        {IDC_STATUS, 0x61A0, {}},
        {IDC_STATUS, 0xE1A0, {}},
        {IDC_CONNECTION, 0x11AC, {{101, 0x11AC}}},
        {IDC_STATUS, 0x11AC, {}},
        {IDC_OPERATION, 0x11AC, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Open(c.button);
        pages.log.Clear();
        engine->RefreshPages(c.key);
        ASSERT_TRUE(gt::Settle(Main()));
        EXPECT_EQ(pages.log.Refreshes(), c.reached);
    }
    // A nosepiece move through the packet path: the Status page hears of it, Connection not.
    for (int button : {IDC_STATUS, IDC_CONNECTION}) {
        Open(button);
        pages.log.Clear();
        // The two command bytes 0x21 and 0xA0 form the key 0x21A0 that the Status page lists.
        engine->RouteSend(MoveRequest(0x21, 0xA0, 3).data());
        ASSERT_TRUE(gt::Settle(Main()));
        bool reached = false;
        // The move may refresh further keys, so on Status the test looks for this one among them,
        // while on Connection the log must be empty.
        for (auto [page, key] : pages.log.Refreshes()) reached = reached || key == 0x21A0;
        EXPECT_EQ(reached, button == IDC_STATUS);
        if (button == IDC_CONNECTION) {
            EXPECT_TRUE(pages.log.Refreshes().empty());
        }
    }
}

TEST_F(MainWindowTest, ATabThatRefusesStaysUnlessItIsObservationOrSample)
{
    gt::ScriptedResponder boxes;
    Open(IDC_MICROSCOPE_SETTING);
    HWND host = PageWindow();
    SetChanged(401, 2);
    // SelectTab succeeds even though the change is refused, so the outcome is read from the
    // current page and from the tab control, whose selection must go back to 0 as well.
    ASSERT_TRUE(SelectTab(3));
    EXPECT_EQ(CurrentTab(), 401);
    EXPECT_EQ(gt::Read(host, IDC_SETTING_TAB).selection, 0);
    // Tab 401 must let go again, or the loop could not reach the two tabs it tests.
    SetChanged(401, 0);
    for (int refusing : {409, 410}) {
        ASSERT_TRUE(SelectTab(refusing - 401));
        EXPECT_EQ(CurrentTab(), refusing);
        // Set after the tab is current, so the refusal is in force at the moment of leaving; the
        // tab is left all the same.
        SetChanged(refusing, 2);
        ASSERT_TRUE(SelectTab(0));
        EXPECT_EQ(CurrentTab(), 401);
    }
    // A changed tab asks; Yes saves it. The tab pages are kept between selections.
    SetChanged(401, 1);
    boxes.Answer(kMainSaveQuestion, IDYES);
    ASSERT_TRUE(SelectTab(1));
    EXPECT_EQ(CurrentTab(), 402);
    EXPECT_EQ(Saves(401), 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    {
        std::lock_guard<std::mutex> hold(pages.log.lock);
        // Tab 401 has been left and shown again several times by now, and still it was made once.
        EXPECT_EQ(pages.log.made[401], 1);
    }

    Open(IDC_DUMMY_SETTING);
    SetChanged(301, 2);
    ASSERT_TRUE(SelectTab(4));
    EXPECT_EQ(CurrentTab(), 301);
    EXPECT_EQ(boxes.Unexpected(), 0);
}

TEST_F(MainWindowTest, LeavingAChangedPageAsksAndRefreshesWaitUntilTheNewPageStands)
{
    Open(IDC_CONNECTION);
    SetChanged(101, 1);
    int asked = 0;
    // Counts the refreshes that reached a page while the question was open. It must stay 0, for
    // the old page is being left and the new one does not stand yet.
    size_t seenDuringBox = 0;
    // A person's box: the window thread keeps serving its queue while it is open.
    auto previous = kp::user::SetMessageBoxResponder([&](const kp::user::MessageBoxRequest& request) {
        ++asked;
        EXPECT_EQ(request.text, kMainSaveQuestion);
        // One key belongs to the page being left and one to the page about to come, so delivery to
        // either would show in the log.
        engine->RefreshPages(0x11AC);
        engine->RefreshPages(0x21A0);
        // The refreshes the engine posted meanwhile are handled inside the box.
        MSG msg;
        // The equal lower and upper bound take just the refresh messages out of the queue. Other
        // messages stay there for the window's normal loop.
        const UINT refresh = CDlgMainControl::kRefreshMessage;
        while (PeekMessageA(&msg, nullptr, refresh, refresh, PM_REMOVE)) DispatchMessageA(&msg);
        seenDuringBox = pages.log.Refreshes().size();
        return asked == 1 ? IDNO : IDYES;
    });
    Open(IDC_STATUS);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(seenDuringBox, 0u);
    EXPECT_EQ(Saves(101), 0);
    EXPECT_EQ(CurrentPage(), 102);
    // Nothing arrives afterwards either: the refreshes handled inside the box are not played back
    // to the new page.
    EXPECT_TRUE(pages.log.Refreshes().empty());
    EXPECT_EQ(Ready(), 1);

    // Yes saves; an answer of 2 does not keep a main-window page.
    Open(IDC_CONNECTION);
    // Page 101 still answers 1 from before, so this second leaving asks again, and the responder
    // now says Yes.
    Open(IDC_STATUS);
    EXPECT_EQ(Saves(101), 1);
    Open(IDC_CONNECTION);
    SetChanged(101, 2);
    Open(IDC_OPERATION);
    EXPECT_EQ(CurrentPage(), 103);
    // Still two: the answer of 2 raised no question.
    EXPECT_EQ(asked, 2);
    // The responder holds references to locals of this test, so the previous one must be back
    // before they go out of scope.
    kp::user::SetMessageBoxResponder(std::move(previous));
}

// A host thread that ends first takes the windows with it: the pages go before their objects.
TEST_F(MainWindowTest, TheHostThreadEndingTakesThePagesWithIt)
{
    Open(IDC_MICROSCOPE_SETTING);
    ASSERT_TRUE(SelectTab(2));
    // Both handles are taken while the thread lives, as they are checked after it has stopped.
    HWND main = Main();
    HWND host = PageWindow();
    thread->Stop();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(host));
    EXPECT_TRUE(kp::gui::TopLevelDialogs().empty());
}

}  // namespace
