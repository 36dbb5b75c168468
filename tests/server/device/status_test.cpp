// The status path and the status texts: pages to "STATUS UPDATE", the driver's events, the
// client windows, and the status thread's end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/kernel/kernel.h"
#include "server/keepz/keep_z_feature.h"
#include "server/device/status_texts.h"
#include "server/recipes/recipe_texts.h"
#include "server/keepz/keep_z_state.h"
#include "server/keepz/keep_z_timer.h"
#include "server/transport/usb_device_tables.h"
#include "tests/server/device/device_core_access.h"
#include "tests/server/device/device_fixture.h"
#include "tests/server/device/feature_state.h"
#include "tests/server/device/scripted_device.h"
#include "tests/server/transport/transport_fixture.h"

namespace {

using qxs::CKavroQxDevice;
using qxs::CKavroQxDevices;

// A whole text is 153 characters, and the page's hex starts at index 25, which the substr calls in
// this file rely on.
bool IsStatusUpdate(const std::string& text)
{
    // "STATUS UPDATE " + ten digits + " " + 128 hex digits
    if (text.rfind("STATUS UPDATE ", 0) != 0 || text.size() != 14 + 10 + 1 + 128) return false;
    for (size_t i = 14; i < 24; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return text[24] == ' ';
}

// Byte 6 of the page is the two hex digits at 25 + 2 * 6 = 37, and its bits 2 to 4 are the
// nosepiece position: "0C" is 12, shifted right by two gives 3. The text must be a full status
// update, as a shorter one makes substr or stoi throw.
int NosepieceOf(const std::string& text)
{
    const int byte6 = std::stoi(text.substr(25 + 12, 2), nullptr, 16);
    return (byte6 >> 2) & 7;
}

class Status : public DeviceTest {};

class StatusOfAScriptedDevice : public ScriptedDeviceTest {};

TEST_F(StatusOfAScriptedDevice, ACloseCutsThePauseBeforeAPostedCommandButKeepsTheCommand)
{
    ScriptedDevice& dev = NewScripted();
    // The stop event is set before the command is even posted, so the pause is already cut when
    // the window serves it. The command must go out all the same.
    dev.CloseAsAClient();
    dev.PostCommand("26EF");
    PumpQuiet(100);
    EXPECT_EQ(dev.pauses, (std::vector<std::string>{"10 cut"}));
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"26EF"}));
}

TEST_F(Status, TicksAlwaysTakeTenDigits)
{
    BYTE page[64] = {0x40, 0x01};
    // This tick is above 0x7FFFFFFF, so a signed format would print it as a negative number and
    // shift all that follows.
    const std::string late = qxs::StatusUpdateText(0xF0000000u, page);  // past 24.9 days of uptime
    EXPECT_TRUE(IsStatusUpdate(late));
    // Thirty characters cover the prefix (14), the tick (10), a space and the first five hex
    // digits of the bytes 40 01 00.
    EXPECT_EQ(late.substr(0, 30), "STATUS UPDATE 4026531840 40010");
    EXPECT_TRUE(IsStatusUpdate(qxs::StatusUpdateText(5, page)));
    EXPECT_EQ(qxs::RecipeUpdateText(0x010F, 0x80000000u, page).substr(0, 30), "RECIPE UPDATE 010f 2147483648 ");
    // The position is a sign and six digits, so -12 becomes "-000012"; the tick 7 is padded to ten
    // digits like the others.
    EXPECT_EQ(qxs::RecipeFreshZText(7, -12), "RECIPE FRESH ZDRIVE POSITION 0000000007 -000012");
}

TEST_F(Status, ANosepieceMoveReachesTheSinkAndTheWindowAndAnEqualPageFiresNothing)
{
    PlantSimulator();
    CKavroQxDevice* device = NewDevice();
    ASSERT_EQ(1, device->OpenPort());
    TextSink& sink = sink_;
    Advise(static_cast<IKavroQxDevice*>(device), sink);
    TextWindow window;
    ASSERT_EQ(S_OK, static_cast<IKavroQxDevice*>(device)->SendLongData(
                        CComBSTR(""), CComBSTR("AddEventWndHandle"), LONG(reinterpret_cast<intptr_t>(window.m_hWnd))));
    // Opening the port fires texts of its own. They are let through first, and both receivers are
    // emptied together so that their lists can be compared one to one later.
    PumpQuiet(400);
    sink.texts.clear();
    window.texts.clear();

    // The target must differ from the position the kept page shows: a move to the place it is
    // already at need not change the page, and the wait below could run out.
    const int target = NosepieceOf(qxs::StatusUpdateText(0, device->KeptPage())) == 3 ? 4 : 3;
    char command[32];
    std::snprintf(command, sizeof command, "21A0,%d,0,0", target);
    ASSERT_EQ(S_OK, device->Exchange(command, {.readTag = "SendStringData"}));
    // Pages sent during the move may show other positions, so the wait is for the newest text to
    // show the target, not for the first text to arrive.
    ASSERT_TRUE(PumpUntil([&] { return !sink.texts.empty() && NosepieceOf(sink.texts.back()) == target; }, 10000));
    PumpQuiet(300);
    ASSERT_FALSE(sink.texts.empty());
    for (const std::string& text : sink.texts) EXPECT_TRUE(IsStatusUpdate(text)) << text;
    EXPECT_EQ(window.texts, sink.texts);  // each text once to each receiver
    // Compared from the hex on, since the ticks before it may differ even when two pages are
    // equal.
    for (size_t i = 1; i < sink.texts.size(); ++i) EXPECT_NE(sink.texts[i].substr(25), sink.texts[i - 1].substr(25));

    // The page has not changed since: a status read fires nothing.
    const size_t fired = sink.texts.size();
    // Asks for a status read by hand; with the page equal to the kept one, the count of texts must
    // stay as it is.
    device->PostMessage(qxs::kStatusChangedMessage, 0, 0);
    PumpQuiet(300);
    EXPECT_EQ(sink.texts.size(), fired);
    EXPECT_EQ(1, device->ClosePort());
}

TEST_F(Status, QueuedStatusMessagesGiveOneRead)
{
    AddController(5);
    IKavroQxDevices* devices = NewCollection();
    CKavroQxDevice& slot1 = static_cast<CKavroQxDevices*>(devices)->Device(1);
    // All three are in the queue before the pump starts, so the first one served finds the others
    // still waiting.
    for (int i = 0; i < 3; ++i) slot1.PostMessage(qxs::kStatusChangedMessage, 0, 0);
    PumpQuiet(100);
    EXPECT_EQ(slot1.StatusReads(), 1);
}

TEST_F(Status, TheDriversDisconnectedEventReachesTheClients)
{
    const int dev = AddController(9);
    IKavroQxDevices* devices = NewCollection();
    CKavroQxDevice& slot1 = static_cast<CKavroQxDevices*>(devices)->Device(1);
    slot1.SkipFirstStatusRead();  // the fake controller answers no first status read
    ASSERT_EQ(S_OK, slot1.put_Connected(1));
    ASSERT_TRUE(slot1.StatusThreadRuns());
    TextSink& sink = sink_;
    Advise(static_cast<IKavroQxDevice*>(&slot1), sink);
    PumpQuiet(100);
    // Whatever connecting fired is dropped, so the single text counted below can only come from
    // the unplugging.
    sink.texts.clear();
    fake_->Unplug(dev);
    EXPECT_TRUE(PumpUntil([&] { return !sink.texts.empty(); }, 30000));
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], "DEVICE STATUS CHANGED : DISCONNECT");
    slot1.ClosePort();
}

TEST_F(Status, APolledPageIsFiredWithTheTimeTheTransportStampedOnIt)
{
    const int dev = fake_->AddDevice({ControllerId()}, 4);
    fake_->SetDriverVersion(dev, 0x03, 0x00, 0x01, 0x03);  // a driver the status thread polls
    IKavroQxDevices* devices = NewCollection();
    CKavroQxDevice& slot1 = static_cast<CKavroQxDevices*>(devices)->Device(1);
    slot1.SkipFirstStatusRead();
    ASSERT_EQ(S_OK, slot1.put_Connected(1));
    EXPECT_EQ(slot1.StatusSource(), 1);
    Advise(static_cast<IKavroQxDevice*>(&slot1), sink_);
    PumpQuiet(100);
    sink_.texts.clear();

    kp::usb::Page page{};
    page[0] = 0x40;
    // Nosepiece position 3 in the page's own layout, 0x0C; together with byte 40 it makes this
    // page differ from an empty one.
    page[6] = 3 << 2;
    page[40] = 0x01;
    fake_->QueueStatus(dev, page);
    const std::string hex = qxs::PageHex(page.data());
    ASSERT_TRUE(PumpUntil([&] { return !sink_.texts.empty(); }, 30000));
    ASSERT_EQ(sink_.texts.size(), 1u);
    char tick[16];
    // The expected tick is read from the transport's stamp for slot 1 after the text has come.
    // That works because just one page is queued, so no later page has replaced the stamp.
    std::snprintf(tick, sizeof tick, "%010u", unsigned(qxs::GetStatusTime(1)));
    EXPECT_EQ(sink_.texts[0], std::string("STATUS UPDATE ") + tick + " " + hex);
    EXPECT_EQ(1, slot1.ClosePort());
    EXPECT_FALSE(slot1.StatusThreadRuns());
}

TEST_F(Status, ClientWindowsRegisteredTwiceDestroyedOrHung)
{
    qxs::CDeviceHWndEvents windows(200);
    TextWindow a;
    auto gone = std::make_unique<TextWindow>();
    HWND goneHandle = gone->m_hWnd;

    // A window whose thread stops looking at its queue.
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Atomic because the other thread writes it: the window has to be made on the thread that will
    // stop reading its queue, and the test waits below until its handle is known.
    std::atomic<HWND> hungHandle{nullptr};
    std::atomic<bool> hungHeardTheLast{false};
    std::thread hung([&] {
        TextWindow w;
        hungHandle = w.m_hWnd;
        // The wait has an end, so a test that fails before the release does not leave this thread
        // blocked for good.
        WaitForSingleObject(release, 10000);
        hungHeardTheLast = PumpUntil([&] { return !w.texts.empty() && w.texts.back() == "LAST"; }, 30000);
    });
    while (!hungHandle) Sleep(1);

    windows.AddEventWndHandle(a.m_hWnd);
    windows.AddEventWndHandle(goneHandle);
    windows.AddEventWndHandle(hungHandle);
    // A second registration is an entry of its own: the list is now a, gone, hung, a, four in all,
    // and each text will reach this window twice.
    windows.AddEventWndHandle(a.m_hWnd);
    // Destroyed only after it was registered, so the list holds a handle to a window that no
    // longer exists.
    gone.reset();

    // The firing waits for no window; the gone one leaves, the hung one stays for its next texts.
    BSTR text = kp::bstr::FromUtf8("DEVICE LOCK STATUS: LOCKED");
    EXPECT_EQ(0, windows.Fire_OnStatusChanged(text));
    // This window belongs to the test's own thread, which has not pumped yet, so nothing can have
    // arrived.
    EXPECT_TRUE(a.texts.empty());
    // Two texts for the two entries of this window, and a count of three once the destroyed window
    // has been dropped from the four.
    ASSERT_TRUE(PumpUntil([&] { return a.texts.size() == 2u && windows.Count() == 3; }, 30000));
    EXPECT_EQ(a.texts[1], "DEVICE LOCK STATUS: LOCKED");
    // Takes out one of the two entries, not both: the other one and the hung window remain, and
    // the next firing brings this window one text, its third.
    windows.RemoveEventWndHandle(a.m_hWnd);
    EXPECT_EQ(windows.Count(), 2);
    EXPECT_EQ(0, windows.Fire_OnStatusChanged(text));
    ASSERT_TRUE(PumpUntil([&] { return a.texts.size() == 3u; }, 30000));
    EXPECT_EQ(windows.Count(), 2);
    SysFreeString(text);
    // The hung window's first send has timed out (200 ms): once it reads again, it still
    // hears what follows.
    Sleep(600);
    SetEvent(release);
    EXPECT_EQ(0, windows.Fire_OnStatusChanged(u"LAST"));
    // The join waits until the other thread has seen "LAST" or given up, so its result is final
    // when it is read.
    hung.join();
    EXPECT_TRUE(hungHeardTheLast);
    CloseHandle(release);
}

// A port's last texts, fired just before its window list goes, still reach the windows, in order.
TEST_F(Status, TextsFiredBeforeTheWindowListGoesStillReachTheWindowsInOrder)
{
    // Declared outside the block so that the window outlives the list that sends to it.
    TextWindow a;
    const std::vector<std::string> fired{"DEVICE STATUS CHANGED : DISCONNECT", "A", "B"};
    {
        qxs::CDeviceHWndEvents windows;
        windows.AddEventWndHandle(a.m_hWnd);
        // Nothing pumps inside this block, so all three texts are still undelivered when the list
        // is destroyed at its end.
        for (const std::string& text : fired) {
            BSTR wide = kp::bstr::FromUtf8(text);
            windows.Fire_OnStatusChanged(wide);
            SysFreeString(wide);
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return a.texts.size() >= fired.size(); }, 30000));
    EXPECT_EQ(a.texts, fired);
}

TEST_F(Status, ClosePortJoinsTheStatusThread)
{
    PlantSimulator();
    CKavroQxDevice* device = NewDevice();
    ASSERT_EQ(1, device->OpenPort());
    ASSERT_TRUE(device->StatusThreadRuns());
    EXPECT_EQ(1, device->ClosePort());  // returns once the thread has ended
    EXPECT_FALSE(device->StatusThreadRuns());
    // A new open gets a new thread, which the earlier stop signal does not end.
    ASSERT_EQ(1, device->OpenPort());
    // Gives the new thread time to end, should it still see the earlier stop signal; without it
    // the check could pass too early.
    Sleep(50);
    // A thread's handle is signalled once the thread ends, so a timeout at zero wait means it is
    // still running.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(device->StatusThread(), 0));
}

TEST_F(Status, DeferredTextsFireOnTheWindowsThreadAndQueuedOnesGoWithTheDevice)
{
    CKavroQxDevice* device = NewDevice();
    Advise(static_cast<IKavroQxDevice*>(device), sink_);
    device->PostText("DEVICE VALUE: LYRA STATUS 5");
    // Posting only queues the text, even from the window's own thread; the sink hears it when the
    // queue is pumped.
    EXPECT_TRUE(sink_.texts.empty());
    Pump(20);
    ASSERT_EQ(sink_.texts.size(), 1u);
    EXPECT_EQ(sink_.texts[0], "DEVICE VALUE: LYRA STATUS 5");
    device->PostText("DEVICE VALUE: LYRA STATUS 6");
    // Emptied first, so that the fixture keeps no pointer to the device the next line destroys.
    held_.clear();
    static_cast<IKavroQxDevice*>(device)->Release();  // the queued text is freed, not fired
    EXPECT_EQ(sink_.texts.size(), 1u);
}

// A feature's deferred step comes back to the feature that posted it, on the window's thread,
// whatever step numbers other features use.
TEST_F(Status, DeferredStepsGoBackToTheFeatureThatPostedThem)
{
    struct Stepper : qxs::DeviceFeature {
        std::vector<int> steps;
        void DoDeferredWork(int step) override { steps.push_back(step); }
    };
    // Static, so that the lambda below can fill it without capturing anything.
    static Stepper* made[2] = {};
    qxs::SetDeviceServicesFactory([](CKavroQxDevice& d) {
        qxs::DeviceServices services = TestDeviceServices(d);
        for (Stepper*& m : made) {
            auto stepper = std::make_unique<Stepper>();
            // A plain pointer for the test to look through; the device's services own the stepper,
            // so it is good only while the device lives.
            m = stepper.get();
            services.features.push_back(std::move(stepper));
        }
        return services;
    });
    CKavroQxDevice* device = NewDevice();
    // The usual factory goes back as soon as the device is built, before any check can end the
    // test and leave the steppers to later ones.
    qxs::SetDeviceServicesFactory(TestDeviceServices);
    qxs::FeatureHost& host = *device;
    // Both features use step 1, so the number alone cannot tell them apart: the first must get 1,
    // the second 1 and then 2.
    host.PostStep(*made[1], 1);
    host.PostStep(*made[0], 1);
    host.PostStep(*made[1], 2);
    EXPECT_TRUE(made[0]->steps.empty());  // nothing runs before the window's thread serves it
    // Waits for the step posted last; the first feature's step was queued ahead of it and has been
    // served by then.
    ASSERT_TRUE(PumpUntil([&] { return made[1]->steps.size() == 2; }, 30000));
    EXPECT_EQ(made[0]->steps, std::vector<int>{1});
    EXPECT_EQ(made[1]->steps, (std::vector<int>{1, 2}));
}

TEST_F(Status, DestroyingADeviceWhoseThreadsRunIsClean)
{
    PlantSimulator();
    CKavroQxDevice* device = NewDevice();
    ASSERT_EQ(1, device->OpenPort());
    // The keep-Z hold on at interval 1: its timer thread runs too.
    ASSERT_EQ(S_OK, static_cast<IKavroQxDevice*>(device)->SendStringData(CComBSTR(""), CComBSTR("21BC,1,1,-1,-1,"),
                                                                          CComBSTR("")));
    // Both threads are checked to be running first, or the release below would show nothing about
    // ending them.
    ASSERT_NE(FeatureState<qxs::KeepZFeature>(*device).thread, nullptr);
    ASSERT_TRUE(device->StatusThreadRuns());
    held_.clear();
    // The port is left open on purpose: the release itself has to end the threads, and a count of
    // zero shows that neither of them holds a reference.
    EXPECT_EQ(0u, static_cast<IKavroQxDevice*>(device)->Release());  // the last reference
    // Serves what is still queued on this thread after the device is gone, so that leftover work
    // is met within this test.
    Pump(50);
}

}  // namespace
