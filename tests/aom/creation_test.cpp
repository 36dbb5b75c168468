// Creation: the driver check before any driver call, the boards found, the device and channel
// model, the synchronisation properties and release.
#include <gtest/gtest.h>

#include "platform/com/automation/dispatch.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/registry/registry.h"
#include "tests/aom/fotelyn_fixture.h"

namespace {

using kp::testing::CallFotelynExport;
using kp::testing::FakeDaqDriver;
using kp::testing::FotelynTest;
using kp::testing::SetDriverLibrary;

// Expects S_OK whatever number it is given, because a device number past the end of the list is
// not an error for this call: it is answered with the type "Unknown", the same text that demo
// device 0 gives.
std::string DeviceType(INiCardControl* card, LONG d)
{
    CComBSTR type;
    EXPECT_EQ(S_OK, card->GetDeviceType(d, &type));
    return kp::text::ToUtf8(type.m_str);
}

// Each row puts a different unusable driver in place and expects the same traces of one failed
// creation: the HRESULT, a null pointer, the error information and a single event. The first row
// keeps the fake made in SetUp and just points the library name at a file that cannot be loaded;
// the other rows replace the fake with one built on the named library.
TEST_F(FotelynTest, WithoutDriverCreationFailsBeforeAnyDriverCall)
{
    struct Row {
        const char* library;
        HRESULT hr;
        DWORD event;
        const char* description;
        const char* insert;
    };
    const Row rows[] = {
        {"libnosuchdaqmx.so", HRESULT(0x80049107u), 0xC000000Du, "TheNI-DAQmx driver was not installed.", ""},
        {"libfakedaqmx_nover.so", HRESULT(0x80049107u), 0xC000000Du, "TheNI-DAQmx driver was not installed.", ""},
        {"libfakedaqmx_old.so", HRESULT(0x80049101u), 0xC0000000u,
         "The version of this NI-DAQmx driver cannot be supported.", "1.8.3f0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.library);
        if (std::string(row.library) != "libnosuchdaqmx.so")
            fake_ = std::make_unique<FakeDaqDriver>(row.library);
        else
            SetDriverLibrary(row.library);
        // A supported board is present in every row, so the failure cannot be put down to an empty
        // device list.
        fake_->AddDevice("Dev1", "PCI-6713");
        // The captured events add up over the whole test, so they are cleared for each row to let
        // the check for exactly one event hold.
        events_->clear();
        HRESULT hr = S_OK;
        // Passing &hr keeps Create from expecting S_OK itself.
        CComPtr<INiCardControl> card = Create(&hr);
        EXPECT_EQ(row.hr, hr);
        EXPECT_EQ(nullptr, card.p);
        std::string source;
        EXPECT_EQ(row.description, ErrorDescription(&source));
        EXPECT_EQ("FotelynSDK.NiCardContro.1", source);
        ASSERT_EQ(1u, Events().size());
        EXPECT_EQ(row.event, Events()[0].id);
        // The strings are the failing member, the HRESULT as hex digits without a prefix, and the
        // insert. The insert is still there as an empty string when there is no version to report.
        EXPECT_EQ((std::vector<std::string>{
                      "Initialize", std::string(row.hr == HRESULT(0x80049107u) ? "80049107" : "80049101"), row.insert}),
                  Events()[0].strings);
        // In the first row fake_ is not the library being loaded, so an empty call list there
        // would prove nothing.
        if (std::string(row.library) != "libnosuchdaqmx.so") {
            EXPECT_TRUE(fake_->Calls().empty());
        }
    }
}

// A driver too old for the library reports the version its installation records.
TEST_F(FotelynTest, OldDriverReportsTheInstalledVersionString)
{
    // The same library reports "1.8.3f0" in the table above, where this registry value is not set;
    // here the recorded string must take its place. The key has to be written before Create,
    // because the version check runs during creation.
    fake_ = std::make_unique<FakeDaqDriver>("libfakedaqmx_old.so");
    HKEY key = nullptr;
    ASSERT_EQ(0, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\National Ravazovavuz\\NI-DAQ\\CurrentVersion", 0,
                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // An array rather than a pointer, so that sizeof gives the seven characters plus the
    // terminating zero, 8 bytes, which a REG_SZ value should include.
    const char version[] = "8.3.0f0";
    ASSERT_EQ(0,
              RegSetValueExA(key, "VersionString", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version));
    RegCloseKey(key);
    HRESULT hr = S_OK;
    Create(&hr);
    EXPECT_EQ(HRESULT(0x80049101u), hr);
    ASSERT_EQ(1u, Events().size());
    EXPECT_EQ("8.3.0f0", Events()[0].strings.at(2));
}

// The device list holds one entry even when the driver has no boards. Device 0 therefore answers
// property reads, while device 1 is already refused as a device that does not exist.
TEST_F(FotelynTest, WithoutBoardsDeviceZeroIsTheDemoDevice)
{
    CComPtr<INiCardControl> card = Create();
    ASSERT_TRUE(card);
    LONG count = 0;
    EXPECT_EQ(S_OK, card->GetDevices(&count));
    EXPECT_EQ(1, count);
    EXPECT_EQ("Unknown", DeviceType(card, 0));
    LONG value = 0;
    EXPECT_EQ(S_OK, card->get_FrameSync(0, &value));
    EXPECT_EQ(1, value);
    EXPECT_EQ(HRESULT(0x80041101u), card->get_FrameSync(1, &value));
}

// Of the four devices, Dev1 is simulated and Dev2 has a product type that is not accepted. The
// count of 3 is the demo entry plus Dev3 and Dev4, which move up to numbers 1 and 2 without
// leaving gaps.
TEST_F(FotelynTest, SimulatedAndUnlistedDevicesAreSkipped)
{
    fake_->AddDevice("Dev1", "PCI-6713", true);
    fake_->AddDevice("Dev2", "PCI-6714");
    fake_->AddDevice("Dev3", "PCI-6711");
    fake_->AddDevice("Dev4", "PCI-6110E");
    CComPtr<INiCardControl> card = Create();
    LONG count = 0;
    ASSERT_EQ(S_OK, card->GetDevices(&count));
    EXPECT_EQ(3, count);
    EXPECT_EQ("Unknown", DeviceType(card, 0));
    EXPECT_EQ("PCI-6711", DeviceType(card, 1));
    EXPECT_EQ("PCI-6110E", DeviceType(card, 2));
    EXPECT_EQ("Unknown", DeviceType(card, 3));
    // Device numbers index the list: device 1 is the driver's Dev3.
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    EXPECT_EQ("Dev3/ao0", fake_->Calls("DAQmxCreateAOVoltageChan").at(0).texts.at(0));
}

TEST_F(FotelynTest, NineBoardsListEightEntries)
{
    // The list stops at eight entries including the demo device, so boards Dev1 to Dev7 get
    // numbers 1 to 7 while Dev8 and Dev9 are left out.
    CComPtr<INiCardControl> card = CreateWithBoards(std::vector<std::string>(9, "PCI-6713"));
    LONG count = 0;
    ASSERT_EQ(S_OK, card->GetDevices(&count));
    EXPECT_EQ(8, count);
    EXPECT_EQ("PCI-6713", DeviceType(card, 7));
    ASSERT_EQ(S_OK, card->Initialize(7, 5.0));
    EXPECT_EQ("Dev7/ao0", fake_->Calls("DAQmxCreateAOVoltageChan").at(0).texts.at(0));
}

// Channel numbers start at 1 and end at the board's own channel count, so 8 is accepted on this
// board while 0 and 9 are refused with the channel code. The device is judged by a separate code.
TEST_F(FotelynTest, OneBoardHasDevicesAndChannelsOfItsKind)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    LONG count = 0;
    ASSERT_EQ(S_OK, card->GetDevices(&count));
    EXPECT_EQ(2, count);
    EXPECT_EQ("PCI-6713", DeviceType(card, 1));
    EXPECT_EQ("Unknown", DeviceType(card, 2));
    // Device 0 can be read for FrameSync but has no rise time to set, so it is refused here as an
    // invalid device.
    EXPECT_EQ(HRESULT(0x80041101u), card->SetRiseTime(0, 1, 1.0));
    EXPECT_EQ(S_OK, card->SetRiseTime(1, 8, 1.0));
    EXPECT_EQ(HRESULT(0x80041102u), card->SetRiseTime(1, 9, 1.0));
    EXPECT_EQ(HRESULT(0x80041102u), card->SetRiseTime(1, 0, 1.0));
    double reference = 0;
    // Read without a call to Initialize: 5.0 is the reference a new object starts with.
    EXPECT_EQ(S_OK, card->get_ExternalVoltage(1, &reference));
    EXPECT_EQ(5.0, reference);
}

TEST_F(FotelynTest, SynchronisationPropertiesKeepTheirRanges)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    // One row per property: its accessors, the value a new object has, one accepted value and one
    // refused value. The sync properties take 1 and -1 but not 0 or 2; the shifts take 20 and -20
    // but not 21 or -21.
    struct Row {
        HRESULT (INiCardControl::*put)(LONG, LONG);
        HRESULT (INiCardControl::*get)(LONG, LONG*);
        LONG initial;
        LONG good;
        LONG bad;
    };
    const Row rows[] = {
        {&INiCardControl::put_FrameSync, &INiCardControl::get_FrameSync, 1, -1, 0},
        {&INiCardControl::put_LineSync, &INiCardControl::get_LineSync, -1, 1, 2},
        {&INiCardControl::put_PixelSync, &INiCardControl::get_PixelSync, 1, -1, 0},
        {&INiCardControl::put_HorizontalShift, &INiCardControl::get_HorizontalShift, -1, 20, 21},
        {&INiCardControl::put_VerticalShift, &INiCardControl::get_VerticalShift, -1, -20, -21},
    };
    for (const Row& row : rows) {
        // 99 is no initial value in the table, so a getter that leaves its output untouched is
        // noticed.
        LONG value = 99;
        // The inner parentheses are needed because a call binds tighter than the .* operator.
        EXPECT_EQ(S_OK, ((*card).*row.get)(1, &value));
        EXPECT_EQ(row.initial, value);
        // The refused write is followed by a read, which shows that the old value stays in force.
        EXPECT_EQ(HRESULT(0x80041103u), ((*card).*row.put)(1, row.bad));
        EXPECT_EQ(S_OK, ((*card).*row.get)(1, &value));
        EXPECT_EQ(row.initial, value);
        EXPECT_EQ(S_OK, ((*card).*row.put)(1, row.good));
        EXPECT_EQ(S_OK, ((*card).*row.get)(1, &value));
        EXPECT_EQ(row.good, value);
    }
}

TEST_F(FotelynTest, ObjectIsFreeThreadedAndDescribesItsErrors)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    EXPECT_TRUE(kp::com::AggregatesFreeThreadedMarshaler(card));
    CComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(S_OK, card->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)));
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_INiCardControl));
    // Error information is promised for the library's own interface, not for the IDispatch it
    // derives from.
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IDispatch));
    // The module may not be unloaded while an object lives. Both pointers refer to the same
    // object, so both must be released before the answer turns to S_OK.
    EXPECT_EQ(S_FALSE, CallFotelynExport("DllCanUnloadNow"));
    support.Release();
    card.Release();
    EXPECT_EQ(S_OK, CallFotelynExport("DllCanUnloadNow"));
}

// Late bound through the library's type description: a property read and a refused write.
TEST_F(FotelynTest, AnswersLateBoundCalls)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    // A writable array, because GetIDsOfNames takes LPOLESTR, a pointer to non-const characters.
    OLECHAR name[] = u"HorizontalShift";
    LPOLESTR names[] = {name};
    DISPID dispid = 0;
    ASSERT_EQ(S_OK, card->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid));
    EXPECT_EQ(4, dispid);
    CComVariant device(1);
    // A property read passes the device as its one positional argument and names none.
    DISPPARAMS get{&device, nullptr, 1, 0};
    CComVariant result;
    ASSERT_EQ(S_OK, card->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &get, &result, nullptr,
                                 nullptr));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(-1, result.lVal);

    VARIANT args[2];
    // Plain VARIANTs start with undefined contents, unlike CComVariant, so they are initialised
    // before their fields are set.
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_I4;  // the new value (arguments go in reverse order)
    args[0].lVal = 21;
    args[1].vt = VT_I4;
    args[1].lVal = 1;
    // Automation requires the new value of a property write to be passed as a named argument with
    // this identifier; named arguments come first in the array, so it belongs to args[0].
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{args, &named, 2, 1};
    EXCEPINFO info{};
    // Through Invoke the member's own HRESULT does not come back as the return value: that is
    // DISP_E_EXCEPTION, and the range code for 21 is found in info.scode.
    EXPECT_EQ(DISP_E_EXCEPTION, card->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &put,
                                             nullptr, &info, nullptr));
    EXPECT_EQ(HRESULT(0x80041103u), info.scode);
    EXPECT_EQ("Range over of the argument to a function.", kp::text::ToUtf8(info.bstrDescription));
    // The caller owns the three strings of EXCEPINFO; SysFreeString accepts null for those left
    // unset.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
}

// Release clears every task, also the output task of a waveform still playing.
TEST_F(FotelynTest, ReleaseStopsAndClearsEveryTask)
{
    CComPtr<INiCardControl> card = CreateWithBoards({"PCI-6713"});
    ASSERT_EQ(S_OK, card->Initialize(1, 5.0));
    kp::testing::ShortArray bitmap({1, 0, 1, 0});
    ASSERT_EQ(S_OK, card->AddWFM(1, 1, bitmap.Variant(), 4, 4, 1, 10.0, 0, 100));
    ASSERT_EQ(S_OK, card->StartWFM(1, FALSE));
    // Eight tasks from Initialize, one per channel, plus the output task made by StartWFM.
    EXPECT_EQ(9, fake_->OpenTasks());
    // This drops the last reference while the waveform is still playing. The fake outlives the
    // object, so its records can be read afterwards.
    card.Release();
    EXPECT_EQ(0, fake_->OpenTasks());
    auto calls = fake_->Calls();
    ASSERT_GE(calls.size(), 2u);
    // The output task is stopped before it is cleared.
    int output = fake_->Calls("DAQmxCreateTask").back().task;
    // The records are scanned in call order, so the flag is true at the clearing of the output
    // task just when a stop of that same task came earlier. The check after the loop also fails if
    // no stop was recorded.
    bool stopped = false;
    for (const FakeDaqCall& c : calls) {
        if (c.function == "DAQmxStopTask" && c.task == output) stopped = true;
        if (c.function == "DAQmxClearTask" && c.task == output) {
            EXPECT_TRUE(stopped);
        }
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
