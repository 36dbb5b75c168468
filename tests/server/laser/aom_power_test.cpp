// Laser power through the intensity library, with a recording stand-in for NiCardControl
// registered in process by its class identifier, as the laser side takes its commands over a
// scripted controller.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "idl/Fotelyn.h"
#include "platform/base/bstr.h"
#include "platform/com/rpc/class_registration.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/single_interface_object.h"
#include "framework/errors/error_codes.h"
#include "server/laser/microscope_laser_feature.h"
#include "server/log/shared_data_folder.h"
#include "server/device/accessory_results.h"
#include "tests/server/device/scripted_controller.h"

namespace {

// Drives "AOM_" text commands and reads through the laser feature and checks three outcomes: the
// calls that reach the fake control, the answers read back, and the texts posted to the scripted
// controller. COM creates the fake through the registered factory, so the tests hold no pointer to
// it and see it through one process-wide recorder. The fixture registers the factory before it
// builds a laser side and, at the end, releases the sides and the shared control before it revokes
// the registration. Tests empty the call list between steps, so that each comparison covers just
// the calls made since the last one.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> calls;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // These counts run for the life of the process. Take empties the call list but leaves them and
    // the overlap flag as they are.
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    void Add(const std::string& call)
    {
        // The increment and the sleep come before the lock, because under the lock the recorder
        // itself would keep callers apart and hide an overlap. The first caller gets 1 from the
        // increment; a second one arriving before the decrement gets 2 and sets the flag.
        if (++inside > 1) overlapped = true;
        Sleep(1);  // widens the window in which two unserialised callers would meet
        {
            std::lock_guard<std::mutex> hold(lock);
            calls.push_back(call);
        }
        --inside;
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> hold(lock);
        // Hands the list over and leaves an empty one in a single step under the lock, so a call
        // recorded meanwhile lands in either this list or the next and is not lost.
        return std::exchange(calls, {});
    }
};

// Built on first use, which C++ makes thread-safe for a local static, and shared by the fakes and
// the test bodies.
Recorder& Rec()
{
    static Recorder r;
    return r;
}

std::string Name(BSTR b) { return b ? kp::bstr::ToUtf8(b) : ""; }

// Keeps what follows the last slash or backslash, so expected lists do not depend on where the
// data folder lies. Without a separator the search gives npos, and npos + 1 wraps to 0, which
// returns the whole text.
std::string Leaf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

class FakeNiCardControl final : public kp::com::SingleInterfaceObject<INiCardControl, IDispatch> {
public:
    // The creation and destruction counts let a test see when the library is really let go, which
    // no call in the list would show.
    FakeNiCardControl() : SingleInterfaceObject(0) { ++Rec().created; }
    ~FakeNiCardControl() { ++Rec().destroyed; }
    // The methods that answer E_NOTIMPL record nothing, so a call to one of them does not show up
    // in an expected call list.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_FrameSync(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT put_FrameSync(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_LineSync(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT put_LineSync(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_PixelSync(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT put_PixelSync(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_HorizontalShift(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT put_HorizontalShift(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_VerticalShift(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT put_VerticalShift(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT get_ExternalVoltage(LONG, double*) override { return E_NOTIMPL; }
    HRESULT put_ExternalVoltage(LONG, double) override { return E_NOTIMPL; }
    HRESULT SetRiseTime(LONG, LONG, double) override { return E_NOTIMPL; }
    HRESULT GetRiseTime(LONG, LONG, double*) override { return E_NOTIMPL; }
    HRESULT AddWFM(LONG, LONG, VARIANT, LONG, LONG, LONG, double, double, double) override { return E_NOTIMPL; }
    HRESULT RemoveWFM(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT StartWFM(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT StopWFM(LONG) override { return E_NOTIMPL; }
    HRESULT AddSignal(LONG, SIGNALCODE, SOURCECODE, SOURCESPECCODE) override { return E_NOTIMPL; }
    HRESULT RemoveSignal(LONG, SIGNALCODE) override { return E_NOTIMPL; }
    HRESULT SetEddFileName(LONG d, LONG c, BSTR name) override
    {
        Rec().Add("Edd(" + std::to_string(d) + "," + std::to_string(c) + "," + Leaf(Name(name)) + ")");
        return S_OK;
    }
    // Flags are written as numbers: device 1, channel 4, third argument 0 and interpolation on
    // give "Cal(1,4,0,1,Ch1.cal)".
    HRESULT SetCalFileName(LONG d, LONG c, LONG v, BOOL interpolate, BSTR name) override
    {
        Rec().Add("Cal(" + std::to_string(d) + "," + std::to_string(c) + "," + std::to_string(v) + "," +
                  std::to_string(interpolate) + "," + Leaf(Name(name)) + ")");
        return S_OK;
    }
    // The tests expect "AOM_DEVS" to answer 2 from this count of 3, so the two numbers have to be
    // changed together with the names in GetDeviceType.
    HRESULT GetDevices(LONG* n) override
    {
        Rec().Add("GetDevices");
        *n = 3;
        return S_OK;
    }
    // Indexes 1 and 2 give "A" and "B"; 0, negative numbers and 3 upwards give "Unknown" without
    // touching the array out of range. The call is not recorded.
    HRESULT GetDeviceType(LONG d, BSTR* name) override
    {
        static const char* const names[] = {"Unknown", "A", "B"};
        *name = kp::bstr::FromUtf8(d > 0 && d < 3 ? names[d] : "Unknown");
        return S_OK;
    }
    HRESULT WriteVoltage(LONG d, LONG c, POWERTYPE type, double value) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "Write(%d,%d,%d,%.2f)", int(d), int(c), int(type), value);
        Rec().Add(text);
        // The call is recorded before the range is checked, so a refused write is in the list too.
        // 0 and 100 are accepted; 101 and 120 get the failure code that the tests expect back as
        // QXS_ERROR_INVALIDARG.
        return value < 0 || value > 100 ? HRESULT(0x80041102u) : S_OK;
    }
    HRESULT AddChannel(LONG, LONG, double) override { return E_NOTIMPL; }
    HRESULT Start(LONG, BOOL, BOOL, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT Stop(LONG) override { return E_NOTIMPL; }
    HRESULT Initialize(LONG d, double v) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "Init(%d,%.2f)", int(d), v);
        Rec().Add(text);
        return S_OK;
    }
    HRESULT GetDAQLastError(LONG*, BSTR*) override { return E_NOTIMPL; }
    HRESULT get_EventLog(BOOL*) override { return E_NOTIMPL; }
    HRESULT put_EventLog(BOOL) override { return E_NOTIMPL; }

private:
};

class FakeFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, because the factory is a member of the fixture and its lifetime does not
    // follow references. TearDown revokes the registration before that member goes away.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* object = new FakeNiCardControl;
        // This reference keeps the new object alive during QueryInterface. The Release below gives
        // it up: after a success the caller's reference remains, after a failure the object goes.
        object->AddRef();
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// The laser side of a device over its scripted controller, with no serial laser feature.
struct LaserSide {
    // Declared before the link, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the controller outlives the link.
    ScriptedController controller;
    qxs::MicroscopeLaserFeature link{controller, controller, controller, controller,
                                     controller, controller, controller, controller, nullptr};
};

class AomPower : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM has to be initialised on this thread before the class object can be registered.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Multiple use keeps the registration in force after the first creation, so a control that
        // was released can be created again under the same cookie.
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_NiCardControl, &factory_, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                                              REGCLS_MULTIPLEUSE, &cookie_));
        device_ = NewSide();
    }
    void TearDown() override
    {
        // As the devices are released: each lets go of the intensity control it holds.
        for (auto& side : sides_) side->link.OnRelease();
        // The order runs from user to provider: the sides, the shared control, the class
        // registration, then COM itself. Interface pointers must be gone before CoUninitialize.
        sides_.clear();
        qxs::ReleaseAOMControl();
        CoRevokeClassObject(cookie_);
        CoUninitialize();
    }
    LaserSide* NewSide()
    {
        sides_.push_back(std::make_unique<LaserSide>());
        // The vector owns the side through a unique_ptr, so this plain pointer stays valid when
        // more sides are added, until TearDown clears them.
        return sides_.back().get();
    }
    // A send as the device hands it over, once past its own recipe and lock steps.
    static HRESULT Send(LaserSide* d, const std::string& command)
    {
        // The feature works on a copy, so a failure message still shows the command as it was
        // sent.
        std::string c = command, argument;
        HRESULT hr = S_FALSE;
        EXPECT_TRUE(d->link.TakeCommand(qxs::CommandStage::BeforeOpen, c, argument, &hr)) << command;
        return hr;
    }
    static HRESULT Get(LaserSide* d, const char* command, std::string& answer)
    {
        // S_FALSE is also what the caller gets if the feature takes the read without setting a
        // result, so a comparison with S_OK catches that.
        HRESULT hr = S_FALSE;
        EXPECT_TRUE(d->link.TakeRead(command, answer, &hr)) << command;
        return hr;
    }
    // Counts whole-text matches on the first side's controller since the test began, under the
    // mutex that guards the posts. Nothing here clears them, so a count of 1 also rules out a
    // repeat.
    size_t Count(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(device_->controller.postsMutex);
        const std::vector<std::string>& posted = device_->controller.postedTexts;
        return size_t(std::count(posted.begin(), posted.end(), text));
    }

    FakeFactory factory_;
    DWORD cookie_ = 0;
    std::vector<std::unique_ptr<LaserSide>> sides_;
    LaserSide* device_ = nullptr;
};

TEST_F(AomPower, DevicesInitialiseWriteAndReadBack)
{
    ASSERT_EQ(S_OK, Send(device_, "AOM_PCNTL,1"));
    EXPECT_EQ(S_OK, Send(device_, "AOM_WVOL,4,1.00"));  // before the library exists: nothing called
    EXPECT_TRUE(Rec().Take().empty());
    std::string answer;
    ASSERT_EQ(S_OK, Get(device_, "AOM_DEVS", answer));
    EXPECT_EQ(answer, "2");
    EXPECT_EQ(S_OK, Get(device_, "AOM_DEVT,2", answer));
    EXPECT_EQ(answer, "B");
    // Drops the "GetDevices" entry left by the reads above, so the next comparison starts with the
    // initialisation.
    Rec().Take();
    ASSERT_EQ(S_OK, Send(device_, "AOM_PDEV,1"));
    ASSERT_EQ(S_OK, Send(device_, "AOM_PCNTL,1"));  // unchanged: no second text
    ASSERT_EQ(S_OK, Send(device_, "AOM_INIT,2.50"));
    // The order counts: first the initialisation, then the Edd files of channels 1, 2 and 4, then
    // their Cal files. Channels 1 and 2 share the Ch2 files and channel 4 takes Ch1. The leading 1
    // is the device chosen by "AOM_PDEV,1".
    EXPECT_EQ(Rec().Take(), (std::vector<std::string>{"Init(1,2.50)", "Edd(1,1,Ch2.edd)", "Edd(1,2,Ch2.edd)",
                                                      "Edd(1,4,Ch1.edd)", "Cal(1,1,0,1,Ch2.cal)", "Cal(1,2,0,1,Ch2.cal)",
                                                      "Cal(1,4,0,1,Ch1.cal)"}));
    EXPECT_EQ(S_OK, Get(device_, "AOM_rINIT", answer));
    EXPECT_EQ(answer, "1");
    ASSERT_EQ(S_OK, Send(device_, "AOM_WVOL,4,2.50"));
    EXPECT_EQ(Rec().Take(), (std::vector<std::string>{"Write(1,4,0,2.50)"}));
    // Posted for the device's window to fire.
    EXPECT_EQ(Count("DEVICE VALUE: AOM VOLTAGE1:0001 2.50"), 1u);
    EXPECT_EQ(Count("DEVICE VALUE: LASER POWER CNTL 1"), 1u);
    answer.clear();
    EXPECT_EQ(S_OK, Get(device_, "AOM_RVOL,4", answer));
    EXPECT_EQ(answer, "2.50");
    // The library refuses a value above 100: the mapped code, nothing stored.
    EXPECT_EQ(qxs::Internal(QXS_ERROR_INVALIDARG), Send(device_, "AOM_WVOL,4,120"));
    EXPECT_EQ(S_OK, Get(device_, "AOM_RVOL,4", answer));
    EXPECT_EQ(answer, "2.50");
    // Looked up with count, since indexing a map would insert the very entry whose absence is
    // checked.
    EXPECT_EQ(device_->controller.accessoryResults.count(qxs::kAccessoryResultAom), 0u);
    // In overlapped mode the failure is also kept as the AOM's last error.
    device_->controller.overlapped = true;
    EXPECT_EQ(qxs::Internal(QXS_ERROR_INVALIDARG), Send(device_, "AOM_WVOL,4,101"));
    EXPECT_EQ(device_->controller.accessoryResults[qxs::kAccessoryResultAom], 2);
    device_->controller.overlapped = false;

    // Power type 0: nothing written, stored or posted, and the caller hears of it.
    ASSERT_EQ(S_OK, Send(device_, "AOM_PCNTL,0"));
    // The refused writes of 120 and 101 were recorded as well; they are dropped here, so the empty
    // list below speaks for the 3.00 write alone.
    Rec().Take();
    EXPECT_EQ(qxs::Internal(QXS_ERROR_NOACCESSORY), Send(device_, "AOM_WVOL,4,3.00"));
    EXPECT_TRUE(Rec().Take().empty());
    EXPECT_EQ(Count("DEVICE VALUE: AOM VOLTAGE1:0001 3.00"), 0u);
    EXPECT_EQ(S_OK, Get(device_, "AOM_RVOL,4", answer));
    EXPECT_EQ(answer, "2.50");
}

TEST_F(AomPower, RefusedSelectionsAndFileNames)
{
    std::string answer;
    ASSERT_EQ(S_OK, Get(device_, "AOM_DEVS", answer));
    ASSERT_EQ(S_OK, Send(device_, "AOM_PDEV,1"));
    // A refused selection answers S_FALSE, which is a success code, so the exact value is
    // compared. The earlier choice stands: the calls at the end of this test still carry device 1.
    EXPECT_EQ(S_FALSE, Send(device_, "AOM_PDEV,-1"));
    EXPECT_EQ(S_FALSE, Send(device_, "AOM_PDEV,101"));
    EXPECT_EQ(qxs::Internal(QXS_ERROR_INVALIDARG), Get(device_, "AOM_DEVT,101", answer));
    EXPECT_EQ(qxs::Internal(QXS_ERROR_INVALIDARG), Get(device_, "AOM_DEVT,-2", answer));
    Rec().Take();
    const std::string qx = qxs::SharedDataFolderPath() + "/Qx";
    // The second path begins with the permitted folder and then climbs out through "..", so
    // comparing the beginning of the text would not be enough to refuse it. The last two lie
    // directly in the folder.
    const struct {
        std::string command;
        HRESULT result;
    } cases[] = {
        {"AOM_SRC1,1,/etc/passwd", qxs::Internal(QXS_ERROR_INVALIDARG)},
        {"AOM_SRC2,1," + qx + "/../Other/Ch1.cal", qxs::Internal(QXS_ERROR_INVALIDARG)},
        {"AOM_SRC1,1,", qxs::Internal(QXS_ERROR_INVALIDARG)},
        {"AOM_SRC1,2," + qx + "/Mine.edd", S_OK},
        {"AOM_SRC2,4," + qx + "/Mine.cal", S_OK},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, Send(device_, c.command)) << c.command;
    // Two calls for five commands: the three refused names did not reach the library. "AOM_SRC1"
    // ends in an Edd call and "AOM_SRC2" in a Cal call.
    EXPECT_EQ(Rec().Take(), (std::vector<std::string>{"Edd(1,2,Mine.edd)", "Cal(1,4,0,1,Mine.cal)"}));
}

TEST_F(AomPower, TheLastBalancingDisconnectReleasesTheLibraryOnce)
{
    std::string answer;
    ASSERT_EQ(S_OK, Get(device_, "AOM_DEVS", answer));
    EXPECT_EQ(Rec().created, 1);
    // Two initialisations need two disconnects. After the first the device already reads as not
    // initialised, "0", yet the control lives on until the second.
    ASSERT_EQ(S_OK, Send(device_, "AOM_INIT,1.00"));
    ASSERT_EQ(S_OK, Send(device_, "AOM_INIT,1.00"));
    ASSERT_EQ(S_OK, Send(device_, "AOM_DIS"));
    EXPECT_EQ(Rec().destroyed, 0);
    EXPECT_EQ(S_OK, Get(device_, "AOM_rINIT", answer));
    EXPECT_EQ(answer, "0");
    ASSERT_EQ(S_OK, Send(device_, "AOM_DIS"));
    EXPECT_EQ(Rec().destroyed, 1);
    ASSERT_EQ(S_OK, Send(device_, "AOM_DIS"));  // unbalanced: nothing more to release
    EXPECT_EQ(Rec().destroyed, 1);
}

TEST_F(AomPower, TwoDevicesNeverCallTheLibraryAtOnce)
{
    LaserSide* other = NewSide();
    std::string answer;
    ASSERT_EQ(S_OK, Get(device_, "AOM_DEVS", answer));
    ASSERT_EQ(S_OK, Send(device_, "AOM_PCNTL,1"));
    ASSERT_EQ(S_OK, Send(device_, "AOM_PDEV,1"));
    ASSERT_EQ(S_OK, Send(other, "AOM_PDEV,2"));
    ASSERT_EQ(S_OK, Send(device_, "AOM_INIT,1.00"));
    ASSERT_EQ(S_OK, Send(other, "AOM_INIT,1.00"));
    auto run = [](LaserSide* d) {
        // Each recorded write stays at least about a millisecond inside the recorder, so 40 on
        // each thread give the two loops many chances to meet there.
        for (int i = 0; i < 40; ++i) Send(d, "AOM_WVOL,1,5.00");
    };
    std::thread a(run, device_), b(run, other);
    // Both threads must end before the flag is read and before the disconnects, or a late write
    // could meet the release of the control.
    a.join();
    b.join();
    EXPECT_FALSE(Rec().overlapped);
    ASSERT_EQ(S_OK, Send(device_, "AOM_DIS"));
    EXPECT_EQ(Rec().destroyed, 0);  // the other device still holds an initialisation
    ASSERT_EQ(S_OK, Send(other, "AOM_DIS"));
    EXPECT_EQ(Rec().destroyed, 1);
}

}  // namespace
