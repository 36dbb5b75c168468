/*
 * Runs the demo dialog in a child process with DISPLAY unset or set to a given name, and checks
 * that clicks and typed text still work there while no drawing backend is active. A child is used
 * because the environment and the loaded libraries belong to a whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/gui/drawing_backend.h"
#include "platform/gui/test/test_driver.h"
#include "platform/testing/child_process.h"
#include "tests/platform/gui/demo_dialog.h"

using namespace kp::testing;
namespace gt = kp::gui::test;

namespace {

// Each line of the map names the file behind a mapping, so a loaded library is found by a part of
// its name.
bool Mapped(const char* part)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Shows the demo dialog with DISPLAY as given ("-" for unset) and reports what happened.
KP_TEST_CHILD(ShowDemo)
{
    // Set before DemoThread starts, so the dialog's thread finds the chosen value from the
    // beginning.
    if (args.at(0) == "-") unsetenv("DISPLAY");
    else setenv("DISPLAY", args.at(0).c_str(), 1);
    DemoThread demo;
    HWND d = demo.Hwnd();
    bool ok = d && gt::Click(d, IDC_GO) && gt::TypeText(d, IDC_EDIT1, "7");
    ChildSay("clicks=" + std::to_string(demo.dialog.Count(IDC_GO, BN_CLICKED)) + " text=" +
             gt::Read(d, IDC_EDIT1).text + " ok=" + std::to_string(ok) +
             " backend=" + std::to_string(kp::gui::backend::Active()) +
             " mapped=" + std::to_string(Mapped("libkplat_gui_fltk")));
    return 0;
}

TEST(Headless, WithoutAUsableDisplayTheKitBehavesTheSame)
{
    for (const char* display : {"-", ":87"}) {
        SCOPED_TRACE(display);
        auto child = Child::Start("ShowDemo", {display});
        child.ExpectLine("clicks=1 text=7 ok=1 backend=0 mapped=0");
        EXPECT_EQ(child.Wait(), 0);
    }
}

TEST(Headless, TheTestSandboxHasNoDisplay) { EXPECT_EQ(std::getenv("DISPLAY"), nullptr); }

}  // namespace
