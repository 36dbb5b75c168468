// The simulator's windows shown on an Xvfb display of their own, for tests that look at them
// or drive them as a person would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/gui/drawing_backend.h"
#include "platform/gui/test/test_driver.h"
#include "tests/simulator/engine/packet_helpers.h"
#include "tests/platform/gui/drawn/wait_for.h"
#include "tests/platform/gui/drawn/xvfb_server.h"
#include "tests/simulator/gui/gui_fixture.h"

using kp::testing::WaitFor;

// The visible controls of a dialog and of its visible pages, with their screen rectangles.
inline void VisibleControls(const kp::gui::ControlView& dialog, std::vector<kp::gui::ControlView>& out)
{
    for (const kp::gui::ControlView& c : dialog.children) {
        if (!c.visible) continue;
        if (c.isDialog) VisibleControls(c, out);
        else out.push_back(c);
    }
}

class DrawnGuiTest : public GuiTest {
protected:
    // Tests that press keys and click need xdotool beside Xvfb.
    virtual bool DrivesTheMouseAndKeys() const { return false; }

    void SetUp() override
    {
        const char* tools = DrivesTheMouseAndKeys() ? "command -v Xvfb && command -v xdotool" : "command -v Xvfb";
        if (kp::testing::RunTool({"sh", "-c", tools}) != 0)
            GTEST_SKIP() << "Xvfb or xdotool is missing (make deps installs them)";
        GuiTest::SetUp();
        xvfb_ = std::make_unique<kp::testing::XvfbServer>();
        ASSERT_FALSE(xvfb_->Display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb_->Display().c_str(), 1);
        StartWindows();
        ASSERT_TRUE(kp::gui::backend::Active());
        ASSERT_TRUE(WaitForDrawing());
    }
    void TearDown() override
    {
        GuiTest::TearDown();
        xvfb_.reset();
    }
    // A person's hand: a click at a screen point, keys typed one by one (xdotool's key names).
    int ClickAt(POINT p)
    {
        return kp::testing::RunTool({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"});
    }
    int Keys(const std::vector<std::string>& keys)
    {
        std::vector<std::string> args{"xdotool", "key", "--delay", "100"};
        args.insert(args.end(), keys.begin(), keys.end());
        return kp::testing::RunTool(args);
    }
    // The middle of a control on the screen, and of a drop-down list's one-line field.
    POINT Middle(HWND dialog, int id)
    {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    POINT FieldMiddle(HWND dialog, int id)
    {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        RECT field = kp::gui::ComboFieldRect(r);
        return POINT{(field.left + field.right) / 2, (field.top + field.bottom) / 2};
    }
    bool WaitForDrawing()
    {
        uint64_t now = kp::gui::Generation();
        return WaitFor([&] { return kp::gui::backend::DrawnGeneration() >= now; });
    }

    // The simulated microscope's light path ports (its "19A9" reply), which follow the main
    // body type the Connection page saved.
    std::vector<int> LightPathPorts()
    {
        const Packet request = Request(0x19, 0xA9);
        engine->RouteSend(request.data());
        Packet reply{};
        for (int i = 0; i < 2; ++i) {  // the simulated time runs on until the reply is due
            seams.now += 10000;
            reply = Packet{};
            reply[0] = 1;
            if (engine->ReadDueReply(reply.data()) != 0) break;
            if ((request[10] & 0x80) == 0 || Word(reply, 14) != 0x0010) break;
        }
        std::vector<int> ports;
        for (int i = 0; i < 4; ++i) ports.push_back(Word(reply, 14 + 2 * i));
        return ports;
    }

    std::unique_ptr<kp::testing::XvfbServer> xvfb_;
};
