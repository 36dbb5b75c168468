// Both simulator windows started again and again on one busy core: each start draws them, and
// the drawing thread then sleeps. Every start is its own process, as a person starts the server.
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/clock.h"
#include "platform/fs/profile.h"
#include "platform/gui/drawing_backend.h"
#include "platform/gui/test/test_driver.h"
#include "platform/module/library_loader.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/platform/gui/drawn/screenshot.h"
#include "tests/platform/gui/drawn/xvfb_server.h"
#include "tests/simulator/engine/library_fixture.h"
#include "tests/simulator/gui/gui_fixture.h"

using namespace kp::testing;

namespace {

constexpr uint32_t kFace = 0xD4D0C8;  // the dialogs' face colour
// Being drawn is what counts, not how fast: a start that draws at all does so well within this
// however busy the machine, and one that never draws waits it out.
constexpr int kDrawBoundMs = 60000;
constexpr int kStarts = 10;  // per batch; five batches make fifty starts in a row
// A start that never draws is a matter of timing, which the plain build's fifty starts look
// for; the address checker's build runs one batch, for its checks of the start itself.
#ifdef __SANITIZE_ADDRESS__
constexpr int kBatches = 1;
#else
constexpr int kBatches = 5;
#endif

void PinTo(int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// One of the cores this process may run on, counted from the last, so that batches run side by
// side each take their own.
int OneCore(int nth)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cores;
    for (int c = CPU_SETSIZE - 1; c >= 0; --c)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores.empty() ? 0 : cores[size_t(nth) % cores.size()];
}

// True when the window's area on the screen shows the face colour somewhere (a window that was
// never drawn is black).
bool ShowsFace(const std::string& display, HWND dialog)
{
    kp::gui::ControlView view;
    if (!kp::gui::ViewOf(dialog, view)) return false;
    const RECT& r = view.screen;
    Screenshot shot = Grab(display, r.left, r.top, r.right - r.left, r.bottom - r.top);
    for (uint32_t pixel : shot.pixels)
        if (pixel == kFace) return true;
    return false;
}

KP_TEST_CHILD(Spin)
{
    PinTo(std::stoi(args.at(0)));
    ChildSay("spinning");
    std::atomic<uint64_t> n{0};
    for (;;) n.fetch_add(1, std::memory_order_relaxed);
}

// Loads the library with both windows enabled, pinned to one core, and says how long the first
// full drawing of both windows took once both were made ("drawn <ms>"), or what went wrong.
KP_TEST_CHILD(ShowBothWindows)
{
    PinTo(std::stoi(args.at(0)));
    WindowThread thread(
        [] {
            LoadLibraryA("QxDummy.dll");
            return kp::gui::test::FindDialog("Qx Device Simulator", 0);
        },
        true);
    HWND laser = kp::gui::test::FindDialog("QM5R Device Simulator", 30000);
    if (!thread.Main() || !laser) {
        ChildSay("no windows");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string display = getenv("DISPLAY");
    bool drawn = false;
    while (!drawn && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kDrawBoundMs)) {
        const uint64_t generation = kp::gui::Generation();
        drawn = kp::gui::backend::DrawnGeneration() >= generation && ShowsFace(display, thread.Main()) &&
                ShowsFace(display, laser);
        if (!drawn) Sleep(20);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ChildSay(drawn ? "drawn " + std::to_string(ms.count())
                  : "never drawn: generation " + std::to_string(kp::gui::Generation()) + ", drawn " +
                        std::to_string(kp::gui::backend::DrawnGeneration()) + ", faces " +
                        std::to_string(ShowsFace(display, thread.Main())) + std::to_string(ShowsFace(display, laser)));
    ChildHear();
    return 0;
}

// The id of the child's drawing thread, 0 when it has none.
std::string DrawingThread(pid_t pid)
{
    namespace fs = std::filesystem;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == kp::gui::backend::kThreadName) return task.path().filename().string();
    }
    return "";
}

// Nanoseconds the thread has run so far.
int64_t RunTime(pid_t pid, const std::string& tid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + tid + "/schedstat");
    int64_t ns = -1;
    stat >> ns;
    return ns;
}

class BothWindows : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (RunTool({"sh", "-c", "command -v Xvfb"}) != 0) GTEST_SKIP() << "Xvfb is missing (make deps installs it)";
        xvfb_ = std::make_unique<XvfbServer>();
        ASSERT_FALSE(xvfb_->Display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb_->Display().c_str(), 1);
        PlantLibrary();
        const std::string command = Sandbox::InstallBinDir() + "/QxCommand.ini";
        ASSERT_TRUE(WritePrivateProfileStringA("ShowWindow", "IsShowWindow", "3", command.c_str()));
    }

    std::unique_ptr<XvfbServer> xvfb_;
};

TEST_P(BothWindows, AreDrawnOnABusyCoreAndThenTheDrawingThreadSleeps)
{
    const int core = OneCore(GetParam());
    Child spin = Child::Start("Spin", {std::to_string(core)});
    spin.ExpectLine("spinning");
    for (int i = 0; i < kStarts; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        Child shown = Child::Start("ShowBothWindows", {std::to_string(core)});
        std::string line;
        ASSERT_TRUE(shown.ReadLine(line, 30000 + 2 * kDrawBoundMs)) << "no answer";
        ASSERT_EQ(line.rfind("drawn ", 0), 0u) << line;

        const std::string tid = DrawingThread(shown.Pid());
        ASSERT_FALSE(tid.empty()) << "no drawing thread";
        // The busy core is for the start; an idle drawing thread that polled would show the
        // more plainly on a core of its own.
        kill(spin.Pid(), SIGSTOP);
        const auto from = std::chrono::steady_clock::now();
        const int64_t before = RunTime(shown.Pid(), tid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int64_t after = RunTime(shown.Pid(), tid);
        const auto wall =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - from).count();
        EXPECT_LT(double(after - before), 0.01 * double(wall)) << "ns the idle drawing thread ran in " << wall;
        shown.Kill();
        kill(spin.Pid(), SIGCONT);
    }
    spin.Kill();
}

INSTANTIATE_TEST_SUITE_P(FiftyStarts, BothWindows, ::testing::Range(0, kBatches));

}  // namespace
