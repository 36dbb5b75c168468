// What every accessory shares: identity, the Value group, limits, LastError and the error path.
#include <functional>

#include "client/accessory_framework/accessory_identity.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

using Maker = std::function<CComPtr<IScopeAccessory>()>;

// Makes a bare accessory with neither cookie nor device, unlike Make. CreateInstance returns an
// object with a reference count of 0; the QueryInterface takes the first reference, and the
// returned pointer owns it.
template <class T>
CComPtr<IScopeAccessory> MakeAs()
{
    CComObject<T>* made = nullptr;
    EXPECT_EQ(S_OK, CComObject<T>::CreateInstance(&made));
    CComPtr<IScopeAccessory> itf;
    EXPECT_EQ(S_OK, made->QueryInterface(IID_IScopeAccessory, reinterpret_cast<void**>(&itf)));
    return itf;
}

// One maker for each accessory type. Each entry only holds the function, so nothing is created
// until it is called. A new row in the identity table needs an entry here as well.
std::map<EnumAccessory, Maker> Makers()
{
    return {
        {AccessoryDiaLamp, MakeAs<TestDiaLamp>},
        {AccessoryFiberIlluminator, MakeAs<TestFiberIlluminator>},
        {AccessoryDiaShutter, MakeAs<TestDiaShutter>},
        {AccessoryEpiShutter, MakeAs<TestEpiShutter>},
        {AccessoryAuxShutter, MakeAs<TestAuxShutter>},
        {AccessoryBarrierFilterWheel, MakeAs<TestBarrierFilterWheel>},
        {AccessoryExcitationFilterWheel, MakeAs<TestExcitationFilterWheel>},
        {AccessoryCondenserCassette, MakeAs<TestCondenserCassette>},
        {AccessoryFilterBlockCassette, MakeAs<TestFilterBlockCassette>},
        {AccessoryNosepiece, MakeAs<TestNosepiece>},
        {AccessoryLyra, MakeAs<TestLyra>},
        {AccessoryLightPathDrive, MakeAs<TestLightPathDrive>},
        {AccessoryTIRF, MakeAs<TestTIRF>},
        {AccessoryXDrive, MakeAs<TestXDrive>},
        {AccessoryYDrive, MakeAs<TestYDrive>},
        {AccessoryZDrive, MakeAs<TestZDrive>},
        {AccessoryPiezoZDrive, MakeAs<TestPiezoZDrive>},
        {AccessoryDSC, MakeAs<TestDSC>},
        {AccessoryAnalyzer, MakeAs<TestAnalyzer>},
        {AccessoryMainController, MakeAs<TestMainController>},
        {AccessoryRemoteController, MakeAs<TestRemoteController>},
        {AccessoryErgoController, MakeAs<TestErgoController>},
    };
}

// Takes each row of the identity table through the same life: type, name and unit, the initial 1
// of the value group, the refusal while unlinked, and then a value written with a device attached.
TEST_F(AccessoryTest, EveryIdentityRow)
{
    auto makers = Makers();
    // The fixed count makes a new row show up here, before makers.at would throw for a type it
    // does not know.
    ASSERT_EQ(22u, kavroqx::AccessoryIdentities().size());
    for (const kavroqx::AccessoryIdentity& row : kavroqx::AccessoryIdentities()) {
        SCOPED_TRACE(row.coclass);
        CComPtr<IScopeAccessory> acc = makers.at(row.type)();
        ASSERT_TRUE(acc);
        EnumAccessory type = AccessoryNone;
        EXPECT_EQ(S_OK, acc->get_Type(&type));
        EXPECT_EQ(row.type, type);
        BSTR name = nullptr, unit = nullptr;
        EXPECT_EQ(S_OK, acc->get_Name(&name));
        EXPECT_EQ(S_OK, acc->get_Unit(&unit));
        EXPECT_EQ(row.name, Utf8(name));
        ASSERT_NE(nullptr, unit);  // empty, never null
        EXPECT_EQ(row.unit, Utf8(unit));
        SysFreeString(name);
        SysFreeString(unit);
        LONG v = 0;
        // The four getters share one signature, so they can be called through member pointers. v
        // is set back to 0 each time, so the 1 from the previous getter cannot pass for an answer.
        for (auto get : {&IScopeAccessory::get__Value, &IScopeAccessory::get__LowerLimit,
                         &IScopeAccessory::get__UpperLimit, &IScopeAccessory::get__Resolution}) {
            v = 0;
            EXPECT_EQ(S_OK, (acc.p->*get)(&v));
            EXPECT_EQ(1, v);
        }
        EXPECT_EQ(E_POINTER, acc->get_Type(nullptr));
        EXPECT_EQ(E_POINTER, acc->get__Value(nullptr));

        // Unlinked: refused, unsent.
        EXPECT_EQ(HRESULT(0xE01004B9), acc->put__Value(3));
        EXPECT_TRUE(Sent().empty());

        // The cookie is set before the device, so it is in place when linking starts.
        BSTR cookie = SysAllocString(u"C1");
        acc->put__LockCookie(cookie);
        SysFreeString(cookie);
        acc->put__Device(device);
        // Linking may send queries of its own; they are dropped so that Sent() shows the value
        // command alone.
        device->ClearCalls();
        EXPECT_EQ(S_OK, acc->put__Value(3));
        // A code of 0 means that the accessory has no value command: the write succeeds, sends
        // nothing and leaves the value at 1. Any other code goes into the command as two hex
        // digits, so 0xA9 gives "21A9,3,0,0".
        if (row.valueDeviceCode) {
            char text[32];
            std::snprintf(text, sizeof text, "21%02X,3,0,0", unsigned(row.valueDeviceCode));
            EXPECT_EQ(std::vector<std::string>{text}, Sent());
            EXPECT_EQ(S_OK, acc->get__Value(&v));
            EXPECT_EQ(3, v);
        } else {
            EXPECT_TRUE(Sent().empty());
            EXPECT_EQ(S_OK, acc->get__Value(&v));
            EXPECT_EQ(1, v);
        }
        // All rows share one device, and the next row begins by checking that nothing was sent.
        device->ClearCalls();
    }
}

TEST_F(AccessoryTest, ValueCommandCarriesTheCookieAndStampsThePreSendTick)
{
    auto drive = Make<TestLightPathDrive>();
    EXPECT_EQ(0u, drive->LastCommandTick());
    VARIANT value;
    ASSERT_EQ(S_OK, drive->get_Value(&value));
    ASSERT_EQ(S_OK, events.Watch(value));
    clock.now = 5000;
    // Moves the clock on during the send. The tick must be the 5000 from before it: a status text
    // stamped 5050 by a quick device would count as older than a tick of 5100 and be dropped.
    device->onCall = [&](const DeviceCall&) { clock.now = 5100; };  // the send takes time
    EXPECT_EQ(S_OK, drive->put__Value(3));
    auto calls = device->CallsOf("SendStringData");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("21A9,3,0,0", calls[0].text);
    EXPECT_EQ("C1", calls[0].cookie);
    EXPECT_EQ("<null>", calls[0].argument);
    // The raw setter fires once; a write through the parameter, tested further below, fires twice.
    EXPECT_EQ(1, events.valueEvents.load());
    EXPECT_EQ(5000u, drive->LastCommandTick());
    VariantClear(&value);
}

TEST_F(AccessoryTest, WithoutCookieTheCommandCarriesANullCookie)
{
    // Linked by hand with a device only, as Make would also set the cookie. The command then
    // carries a null cookie, not an empty string.
    auto drive = Make<TestLightPathDrive>(false);
    ASSERT_EQ(S_OK, drive->put__Device(device));
    device->ClearCalls();
    EXPECT_EQ(S_OK, drive->put__Value(2));
    ASSERT_EQ(1u, device->CallsOf("SendStringData").size());
    EXPECT_EQ("<null>", device->CallsOf("SendStringData")[0].cookie);
}

TEST_F(AccessoryTest, ParameterWriteSendsAndFiresTwiceThenNothingForTheSameValue)
{
    auto cassette = Make<TestCondenserCassette>();
    // Stores a 2 without sending, so that the 3 written below is a change.
    cassette->ValueMember().StoreReportedValue(LONG(2));
    VARIANT param;
    ASSERT_EQ(S_OK, cassette->get_Value(&param));
    ASSERT_EQ(S_OK, events.Watch(param));
    VARIANT three;
    three.vt = VT_I4;
    three.lVal = 3;
    EXPECT_EQ(S_OK, cassette->put_Value(three));
    EXPECT_EQ(std::vector<std::string>{"21A2,3,0,0"}, Sent());
    EXPECT_EQ(2, events.valueEvents.load());
    // The value is already 3, so the write ends before the device: no second command, and the
    // event count stays at 2.
    EXPECT_EQ(S_OK, cassette->put_Value(three));
    EXPECT_EQ(1u, Sent().size());
    EXPECT_EQ(2, events.valueEvents.load());

    // The parameter object reads through _Value.
    VARIANT read;
    VariantInit(&read);
    // pdispVal is borrowed from param, so it may be used only until param is cleared below.
    EXPECT_EQ(S_OK, static_cast<IKolParameter*>(param.pdispVal)->get_Value(&read));
    EXPECT_EQ(VT_I4, read.vt);
    EXPECT_EQ(3, read.lVal);
    VariantClear(&param);
}

// The parameter clips 2000000 to its upper limit 999999 and sends that. The returned 0x60020002
// has its top bit clear, so SUCCEEDED accepts it although it is not S_OK; it tells the caller that
// the value was changed.
TEST_F(AccessoryTest, ParameterWriteOutOfRangeIsClipped)
{
    auto wheel = Make<TestExcitationFilterWheel>();
    VARIANT big;
    big.vt = VT_I4;
    big.lVal = 2000000;
    EXPECT_EQ(HRESULT(0x60020002), wheel->put_Value(big));
    EXPECT_EQ(std::vector<std::string>{"21A5,999999,0,0"}, Sent());
}

TEST_F(AccessoryTest, RawLimitSettersStoreAndFireAndTheVariantSettersRefuse)
{
    auto drive = Make<TestLightPathDrive>();
    VARIANT lower;
    ASSERT_EQ(S_OK, drive->get_LowerLimit(&lower));
    ASSERT_EQ(S_OK, events.Watch(lower));
    // The raw setter stores the limit and fires one event but sends nothing. The VARIANT setter of
    // the same limit is refused.
    EXPECT_EQ(S_OK, drive->put__LowerLimit(-5));
    LONG v = 0;
    EXPECT_EQ(S_OK, drive->get__LowerLimit(&v));
    EXPECT_EQ(-5, v);
    EXPECT_EQ(1, events.valueEvents.load());
    EXPECT_TRUE(Sent().empty());
    VARIANT one;
    one.vt = VT_I4;
    one.lVal = 1;
    EXPECT_EQ(HRESULT(0xE0020001), drive->put_LowerLimit(one));
    VariantClear(&lower);
}

// The stored value and the tick change only after the device has accepted the command. The tick
// 777 therefore survives, and status texts are still judged against the last command that worked.
// The caller sees the code with its high word replaced: 0xE0110512 becomes 0xE0100512.
TEST_F(AccessoryTest, RefusedCommandKeepsValueAndTickAndReportsThePublishedCode)
{
    auto drive = Make<TestLightPathDrive>();
    drive->SetLastCommandTick(777);
    device->SetResult("21A9,4,0,0", HRESULT(0xE0110512));
    // Empties the thread's error object first, so that the one found below must come from this
    // call.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(HRESULT(0xE0100512), drive->put__Value(4));
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    // The error names the accessory's own interface as its source.
    GUID source{};
    info->GetGUID(&source);
    EXPECT_EQ(IID_ILightPathDrive, source);
    LONG v = 0;
    drive->get__Value(&v);
    EXPECT_EQ(1, v);
    EXPECT_EQ(777u, drive->LastCommandTick());
}

TEST_F(AccessoryTest, LastErrorAsksTheServerForAnyCode)
{
    auto drive = Make<TestLightPathDrive>(false);
    // 99 shows that the result is set to 0 even when the call fails for want of a device.
    LONG v = 99;
    EXPECT_EQ(HRESULT(0xE01004B9), drive->get_LastError(AccessoryNosepiece, &v));
    EXPECT_EQ(0, v);
    Link(drive.p);
    device->SetLastError(10, 20);
    // The accessory asked about need not be the one that is called: a light path drive answers for
    // the nosepiece.
    EXPECT_EQ(S_OK, drive->get_LastError(AccessoryNosepiece, &v));
    EXPECT_EQ(4, v);
    EXPECT_EQ(E_POINTER, drive->get_LastError(AccessoryNosepiece, nullptr));
}

TEST_F(AccessoryTest, StatusTextsAroundTheTickWrap)
{
    auto drive = Make<TestLightPathDrive>();
    auto deliver = [&](const char* text) {
        BSTR b = kp::bstr::FromUtf8(text);
        drive->_OnStatusChanged(b);
        SysFreeString(b);
        // Each text leaves a note that starts with what became of it; five letters are enough to
        // tell "dropped" from "taken".
        return drive->Notes().back().substr(0, 5);
    };
    // The tick is 0x7FFFFFF0, just below the point where a signed number turns negative. The first
    // text, 2147483616, is 0x7FFFFFE0: 16 earlier, so it is dropped and the tick stays.
    drive->SetLastCommandTick(0x7FFFFFE0u + 0x10u);
    EXPECT_EQ("dropp", deliver("DEVICE VALUE: LIGHTPATHDRIVE POSITION 2147483616 4"));
    EXPECT_EQ(0x7FFFFFF0u, drive->LastCommandTick());
    // As an unsigned number this is 0x80000010, 32 after the tick. A plain signed comparison would
    // call it older; the difference has to be taken modulo 2^32.
    EXPECT_EQ("taken", deliver("DEVICE VALUE: LIGHTPATHDRIVE POSITION -2147483632 5"));
    EXPECT_EQ(0u, drive->LastCommandTick());
    // The tick was cleared by the text before, so this one is taken without a comparison.
    EXPECT_EQ("taken", deliver("DEVICE VALUE: LIGHTPATHDRIVE POSITION -1879048192 6"));
    LONG v = 0;
    drive->get__Value(&v);
    EXPECT_EQ(6, v);
}

TEST_F(AccessoryTest, StatusTextsQueuedByTheDeviceArePumped)
{
    auto drive = Make<TestLightPathDrive>();
    device->Register(drive);
    BSTR text = kp::bstr::FromUtf8("LIGHTPATH DRIVE: INFO CHANGED 0000000001 2");
    // The text is only queued: no note appears until Pump delivers it. The BSTR is freed before
    // that, so the queue cannot rely on the caller's string.
    EXPECT_EQ(S_OK, device->SendStatusData(nullptr, text, StatusTrue));
    // Refused and not queued, which is why Pump delivers one text and not two.
    EXPECT_EQ(E_INVALIDARG, device->SendStatusData(nullptr, text, StatusUnknown));
    SysFreeString(text);
    EXPECT_TRUE(drive->Notes().empty());
    EXPECT_EQ(1, device->Pump());
    ASSERT_EQ(1u, drive->Notes().size());
    // Ends the registration while the drive is still alive.
    device->Unregister(drive);
}

}  // namespace
}  // namespace kp::testing

namespace kp::testing {
namespace {

// The accessors work on the stored value alone, so nothing is sent. The stored type follows the
// last write: 2.5 as a double, then 7 as a VT_I4. Three stores give three events, although the
// last one repeats the 7; a write through put_Value would stay silent there.
TEST_F(AccessoryTest, StoredValueAccessorForms)
{
    auto drive = Make<TestLightPathDrive>();
    auto& member = drive->ValueMember();
    VARIANT param;
    ASSERT_EQ(S_OK, drive->get_Value(&param));
    ASSERT_EQ(S_OK, events.Watch(param));
    EXPECT_EQ(S_OK, PutParamReportedDouble(member, 2.5));
    double d = 0;
    EXPECT_EQ(S_OK, GetParamStoredDouble(member, &d));
    EXPECT_EQ(2.5, d);
    // A long store over another type leaves a VT_I4.
    EXPECT_EQ(S_OK, PutParamReported(member, 7));
    EXPECT_EQ(S_OK, PutParamReported(member, 7));
    EXPECT_EQ(VT_I4, member.StoredValue().vt);
    LONG v = 0;
    EXPECT_EQ(S_OK, GetParamStoredLong(member, &v));
    EXPECT_EQ(7, v);
    EXPECT_EQ(3, events.valueEvents.load());  // every store fires, changed or not
    EXPECT_EQ(E_POINTER, GetParamStoredLong(member, nullptr));
    EXPECT_EQ(E_POINTER, GetParamStoredDouble(member, nullptr));
    EXPECT_TRUE(Sent().empty());
    VariantClear(&param);
}

}  // namespace
}  // namespace kp::testing
