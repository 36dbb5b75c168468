#include "tests/simulator/gui/gui_fixture.h"

#include <cstring>
#include <filesystem>

#include "platform/fs/profile.h"
#include "platform/kernel/kernel.h"
#include "platform/module/library_loader.h"
#include "platform/testing/sandbox.h"
#include "simulator/accessories/accessory_rows.h"
#include "simulator/gui/dialog_templates.h"
#include "simulator/lasers/laser_units.h"

namespace {

// Posted to the thread rather than to a window; the LPARAM carries the address of a std::function
// for Loop to call.
constexpr UINT kRunTask = WM_USER + 0x77;

}  // namespace

// Uses the dialog of the page it replaces and keeps only a reference to the log, so the log must
// outlive the page.
StandIn::StandIn(int pageId, StandInLog& log) : CDlgEmptyPage(qxgui::PageDialog(pageId)), pageId_(pageId), log_(log)
{
    std::lock_guard<std::mutex> hold(log_.lock);
    ++log_.made[pageId_];
}

// Page ids without an entry count as unchanged; find is used so that asking adds no entry to the
// map.
int StandIn::IsChanged()
{
    std::lock_guard<std::mutex> hold(log_.lock);
    auto it = log_.changed.find(pageId_);
    return it == log_.changed.end() ? 0 : it->second;
}

void StandIn::SaveSettings()
{
    std::lock_guard<std::mutex> hold(log_.lock);
    ++log_.saves[pageId_];
}

void StandIn::RefreshPage(int key)
{
    std::lock_guard<std::mutex> hold(log_.lock);
    log_.refreshes.emplace_back(pageId_, key);
}

// The set is read at the moment a page is made, so an id must be in it before that page is first
// created.
std::unique_ptr<SimulatorPage> StandInFactory::Make(int pageId, GuiContext& context)
{
    if (standIns.count(pageId) != 0) return std::make_unique<StandIn>(pageId, log);
    return PageFactory::Make(pageId, context);
}

// Returns once `start` has finished on the new thread, so Main() can be read at once. If that
// takes over 10 seconds it returns anyway, with Main() still null.
WindowThread::WindowThread(std::function<HWND()> start, bool translate)
    : start_(std::move(start)), translate_(translate)
{
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Loop, this, 0, &tid_);
    WaitForSingleObject(ready_, 10000);
}

WindowThread::~WindowThread()
{
    Stop();
    CloseHandle(thread_);
    CloseHandle(ready_);
}

// thread_ stays set afterwards, so the destructor's call after an explicit Stop waits on an ended
// thread and returns at once.
void WindowThread::Stop()
{
    if (!thread_) return;
    PostThreadMessageA(tid_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, 10000);
}

// Must be called from another thread, since the window thread would be waiting for its own loop. A
// failed assertion here leaves only Run, and the caller goes on with the start value of its
// result.
void WindowThread::Run(std::function<void()> task)
{
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::function<void()> wrapped = [&] {
        task();
        SetEvent(done);
    };
    // Only the address of `wrapped` is posted, and that is a local of this frame, which is why Run
    // waits for the event.
    ASSERT_TRUE(PostThreadMessageA(tid_, kRunTask, 0, reinterpret_cast<LPARAM>(&wrapped)));
    ASSERT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    CloseHandle(done);
}

// start_ runs here because a window's messages go to the thread that created it. main_ is set
// before the event, so the waiting constructor sees it.
DWORD WindowThread::Loop(void* p)
{
    auto* self = static_cast<WindowThread*>(p);
    self->main_ = self->start_();
    SetEvent(self->ready_);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // Thread messages name no window, so DispatchMessageA would deliver them nowhere.
        if (msg.hwnd == nullptr && msg.message == kRunTask) {
            (*reinterpret_cast<std::function<void()>*>(msg.lParam))();
            continue;
        }
        // Without translation a key press yields no WM_CHAR from this loop.
        if (self->translate_) TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

void GuiTest::SetUp()
{
    namespace fs = std::filesystem;
    const std::string bin = kp::testing::Sandbox::InstallBinDir();
    fs::create_directories(bin);
    fs::copy_file(QX_STUB_LIBRARY, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(QX_DEFAULTS_DIR))
        fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
    ASSERT_NE(LoadLibraryA((bin + "/libQxDummy.so").c_str()), nullptr);
}

// `settings` and `translate` are read here, not in SetUp, so a test may still change them up to
// this call. The windows come before the engine, which takes a reference to them, and Attach
// closes the circle. The thread starts last because its first act is to show the main window.
void GuiTest::StartWindows()
{
    const std::string bin = kp::testing::Sandbox::InstallBinDir();
    for (const auto& [file, section, key, value] : settings)
        ASSERT_TRUE(WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), (bin + "/" + file).c_str()));
    windows = std::make_unique<SimulatorWindows>(&pages);
    engine = std::make_unique<CCommandProcess>(*data, seams, *windows);
    AttachLaserUnits(*engine);
    windows->Attach(*engine);
    engine->LoadSettings();
    AddAccessoryRows(*engine);
    thread = std::make_unique<WindowThread>(
        [this] {
            windows->Show(WindowSeam::Microscope, nullptr, true);
            CDlgMainControl* main = windows->MainWindow();
            return main ? main->m_hWnd : nullptr;
        },
        translate);
    ASSERT_NE(Main(), nullptr);
}

// Also runs when a test never got as far as StartWindows, hence the null check.
void GuiTest::TearDown()
{
    // As at unload: another thread destroys the windows while the host's thread still runs.
    if (windows) windows->DestroyWindows();
    thread.reset();
}

int GuiTest::CurrentPage()
{
    int page = -1;
    thread->Run([&] { page = MainObject().CurrentPageId(); });
    return page;
}

// A null page or one of another type fails all three casts and leaves -1.
int GuiTest::CurrentTab()
{
    int tab = -1;
    thread->Run([&] {
        SimulatorPage* page = MainObject().CurrentPage();
        if (auto* op = dynamic_cast<CDlgOperation*>(page)) tab = op->CurrentTabId();
        if (auto* ms = dynamic_cast<CDlgMicroscopeSetting*>(page)) tab = ms->CurrentTabId();
        if (auto* ds = dynamic_cast<CDlgDummySetting*>(page)) tab = ds->CurrentTabId();
    });
    return tab;
}

int32_t GuiTest::Ready()
{
    int32_t ready = -1;
    thread->Run([&] { ready = MainObject().PagesReady(); });
    return ready;
}

HWND GuiTest::PageWindow()
{
    HWND page = nullptr;
    thread->Run([&] {
        if (SimulatorPage* p = MainObject().CurrentPage()) page = p->PageWindow();
    });
    return page;
}

HWND GuiTest::TabPageWindow()
{
    HWND page = nullptr;
    thread->Run([&] {
        SimulatorPage* host = MainObject().CurrentPage();
        SimulatorPage* tab = nullptr;
        if (auto* op = dynamic_cast<CDlgOperation*>(host)) tab = op->CurrentTabPage();
        if (auto* ms = dynamic_cast<CDlgMicroscopeSetting*>(host)) tab = ms->CurrentTabPage();
        if (auto* ds = dynamic_cast<CDlgDummySetting*>(host)) tab = ds->CurrentTabPage();
        if (tab) page = tab->PageWindow();
    });
    return page;
}

// Setting pages are numbered from 401 in tab order, so page 403 is tab 2.
HWND GuiTest::OpenSettingTab(int pageId)
{
    Open(qxgui::IDC_MICROSCOPE_SETTING);
    if (!SelectTab(pageId - 401)) return nullptr;
    return TabPageWindow();
}

void GuiTest::Open(int buttonId) { ASSERT_TRUE(kp::gui::test::Click(Main(), buttonId)); }

// Page 103 has its own tab control id; the other hosts share one.
bool GuiTest::SelectTab(int index)
{
    HWND host = PageWindow();
    const int tabControl = CurrentPage() == 103 ? qxgui::IDC_OPERATION_TAB : qxgui::IDC_SETTING_TAB;
    return kp::gui::test::SelectTab(host, tabControl, index);
}

// The packet starts zeroed, so a line shorter than it arrives zero-terminated. The caller supplies
// the closing CR.
void GuiTest::SendText(const std::string& line)
{
    Packet p{};
    std::memcpy(p.data(), line.data(), line.size());
    engine->RouteSend(p.data());
}

// Polls up to 1000 times, moving the fake clock by 10 after each miss, so no real time is spent
// waiting. A reply with bytes 10 and 11 equal to 0 and 1 is the acknowledgement and is skipped.
Packet GuiTest::ExchangeWithLaser(const Packet& request)
{
    engine->RouteSend(request.data());
    for (int i = 0; i < 1000; ++i) {
        Packet reply{};
        reply[0] = 2;
        if (engine->ReadDueReply(reply.data()) == 0 && !(reply[10] == 0 && reply[11] == 1)) return reply;
        seams.now += 10;
    }
    ADD_FAILURE() << "no reply";
    return Packet{};
}

// Accepts only replies starting with a, o or n, such as "aVERV2.10", "oTSO" or "nTSO7". Running
// out of polls returns "no reply", which then shows up in the caller's comparison.
std::string GuiTest::AskText(const std::string& line)
{
    SendText(line);
    for (int i = 0; i < 1000; ++i) {
        Packet reply{};
        reply[0] = 1;
        // Microscope replies due meanwhile are passed over.
        if (engine->ReadDueReply(reply.data()) == 0 && (reply[0] == 'a' || reply[0] == 'o' || reply[0] == 'n')) {
            std::string text(reinterpret_cast<const char*>(reply.data()));
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
            return text;
        }
        seams.now += 10;
    }
    return "no reply";
}
