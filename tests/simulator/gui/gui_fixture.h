// The simulator's windows on an engine with the shipped settings: a window thread that made the
// main window through the seam and serves it (translating key presses or not, as a host may),
// and stand-in pages that record what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/test/test_driver.h"
#include "simulator/engine/command_process.h"
#include "simulator/gui/main_control.h"
#include "simulator/gui/simulator_windows.h"
#include "simulator/gui/tab_hosts.h"
#include "tests/simulator/engine/engine_fixture.h"

// What reached the stand-ins.
struct StandInLog {
    std::mutex lock;
    std::vector<std::pair<int, int>> refreshes;  // page id, key
    std::map<int, int> changed;                  // page id -> IsChanged answer
    std::map<int, int> saves;                    // page id -> SaveSettings calls
    std::map<int, int> made;                     // page id -> objects made

    std::vector<std::pair<int, int>> Refreshes()
    {
        std::lock_guard<std::mutex> hold(lock);
        return refreshes;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        refreshes.clear();
    }
};

class StandIn final : public CDlgEmptyPage {
public:
    StandIn(int pageId, StandInLog& log);
    int IsChanged() override;
    void SaveSettings() override;
    void RefreshPage(int key) override;

private:
    int pageId_;
    StandInLog& log_;
};

class StandInFactory final : public PageFactory {
public:
    std::unique_ptr<SimulatorPage> Make(int pageId, GuiContext& context) override;
    std::set<int> standIns;  // the page ids that get a stand-in
    StandInLog log;
};

// A host thread: `start` makes the windows there (through the seam, as the show export does,
// or by loading the library) and names the main window; then the host's loop runs until it ends.
class WindowThread {
public:
    WindowThread(std::function<HWND()> start, bool translate);
    ~WindowThread();
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    HWND Main() const { return main_; }
    DWORD Tid() const { return tid_; }
    // Runs `task` on the window thread and waits for it.
    void Run(std::function<void()> task);
    void Stop();

private:
    static DWORD Loop(void* self);

    std::function<HWND()> start_;
    bool translate_;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD tid_ = 0;
    HWND main_ = nullptr;
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Before SetUp: a shipped setting changed in the install folder.
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> settings;
    bool translate = true;
    void StartWindows();

    CDlgMainControl& MainObject() { return *windows->MainWindow(); }
    HWND Main() const { return thread->Main(); }
    // The window thread's view.
    int CurrentPage();
    int CurrentTab();
    int32_t Ready();
    // The page dialog now shown in the main window, null when none.
    HWND PageWindow();
    // The tab page now shown in the current host, null when none.
    HWND TabPageWindow();
    // Opens the Microscope Setting host on the tab of `pageId` and returns that page.
    HWND OpenSettingTab(int pageId);
    // Clicks a mode button and waits until the window thread handled it.
    void Open(int buttonId);
    bool SelectTab(int index);

    void SendText(const std::string& line);
    // The text unit's answer to `line`, without CR LF.
    std::string AskText(const std::string& line);
    // The packet unit's reply to `request`, its "received" acknowledgement passed over.
    Packet ExchangeWithLaser(const Packet& request);

    FakeSeams seams;
    StandInFactory pages;
    std::unique_ptr<SimulatorWindows> windows;
    std::unique_ptr<CDummyData> data = std::make_unique<CDummyData>();
    std::unique_ptr<CCommandProcess> engine;
    std::unique_ptr<WindowThread> thread;
};
