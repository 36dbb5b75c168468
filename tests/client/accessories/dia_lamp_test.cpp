// The dia lamp over a scripted device, a manual clock and the sandbox registry: voltage steps,
// the calibration and its correction, the settle time, the target-voltage search, the mount
// check and the status texts.
#include <cmath>
#include <cstdio>

#include "client/accessories/dia_lamp.h"
#include "platform/registry/registry.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

constexpr const char* kLampKey = "Software\\Kavro\\DoZud\\LampData";

class LampTest : public AccessoryTest {
protected:
    static void WriteValue(const std::string& name, const std::string& text)
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kLampKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &key, nullptr));
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       DWORD(text.size() + 1));
        RegCloseKey(key);
    }
    // The stored text of a value and its size in bytes; "<missing>" when there is none.
    static std::pair<std::string, DWORD> ReadValue(const std::string& name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kLampKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {"<missing>", 0};
        char buffer[512] = {};
        DWORD size = sizeof buffer - 1;
        DWORD type = 0;
        LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_SZ) return {"<missing>", 0};
        return {std::string(buffer), size};
    }
    static std::string Fixed(double value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%lf", value);
        return text;
    }
    static CComBSTR Text(const std::string& text)
    {
        CComBSTR b;
        b.Attach(kp::bstr::FromUtf8(text));
        return b;
    }
    // Bits 1 to 3 of status byte 27: lamp switch, control bits and lamp on.
    void LampOn() { device->SetStatusByte(27, 0x0E); }
    void SetCount(LONG count)
    {
        device->SetStatusByte(34, uint8_t(count >> 8));
        device->SetStatusByte(35, uint8_t(count & 0xFF));
    }
    static LONG Value(CDiaLamp* lamp)
    {
        LONG value = -7;
        lamp->get__Value(&value);
        return value;
    }
};

TEST_F(LampTest, StepsSendTheirRawValueAndTheRangeIsKept)
{
    auto lamp = Make<CDiaLamp>();
    const struct {
        LONG step;
        const char* sent;
    } cases[] = {{12, "21B6,127,0,0"}, {23, "21B6,244,0,0"}, {24, "21B6,247,0,0"}, {1, "21B6,10,0,0"},
                 {0, "21B6,0,0,0"}};
    for (const auto& c : cases) {
        device->ClearCalls();
        EXPECT_EQ(S_OK, lamp->put__Value(c.step)) << c.step;
        EXPECT_EQ((std::vector<std::string>{c.sent}), Sent()) << c.step;
        EXPECT_EQ(c.step, Value(lamp));
    }
    device->ClearCalls();
    EXPECT_EQ(E_INVALIDARG, lamp->put__Value(25));
    EXPECT_EQ(E_INVALIDARG, lamp->put__Value(-1));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(0, Value(lamp));

    // An upper limit of 0 counts as the top step: no division by zero.
    lamp->put__UpperLimit(0);
    EXPECT_EQ(S_OK, lamp->put__Value(12));
    EXPECT_EQ((std::vector<std::string>{"21B6,127,0,0"}), Sent());

    auto unlinked = Make<CDiaLamp>(false);
    EXPECT_EQ(HRESULT(0xE01004B9), unlinked->put__Value(3));
}

TEST_F(LampTest, ANewStepWithTheLampOnCorrectsTheCalibration)
{
    auto lamp = Make<CDiaLamp>();
    LampOn();
    device->SetReply("29B6", "600,0,0,1");
    device->ClearCalls();
    clock.now = 1000;
    EXPECT_EQ(S_OK, lamp->put__Value(12));
    EXPECT_EQ(1, clock.sleeps.load());
    EXPECT_EQ(1500u, clock.now.load());  // the default settle time
    EXPECT_EQ(1500u, lamp->StepTick());
    std::vector<std::string> asked;
    for (const DeviceCall& call : device->Calls()) asked.push_back(call.method + " " + call.text);
    EXPECT_EQ((std::vector<std::string>{"SendStringData 21B6,127,0,0", "GetLongData STS:01-27",
                                        "GetLongData STS:02-27", "GetLongData STS:03-27", "GetStringData 29B6"}),
              asked);

    // 600 counts are 7.038 V, above T[12] = 5.75: the table takes c + 0.001, the registry c + 0.01.
    const double c = 600 * 12.0 / 1023.0;
    EXPECT_DOUBLE_EQ(c + 0.001, lamp->Calibration().Threshold(12));
    EXPECT_EQ(std::make_pair(Fixed(c + 0.01), DWORD(256)), ReadValue("VAL12"));

    // The same step again measures nothing.
    device->ClearCalls();
    EXPECT_EQ(S_OK, lamp->put__Value(12));
    EXPECT_EQ(1, clock.sleeps.load());

    // Below the step's lower neighbour: that one comes down to the measurement.
    device->SetReply("29B6", "300");
    EXPECT_EQ(S_OK, lamp->put__Value(20));  // c = 3.519 V < T[19] = 9.25
    EXPECT_DOUBLE_EQ(300 * 12.0 / 1023.0, lamp->Calibration().Threshold(19));
    EXPECT_EQ(Fixed(300 * 12.0 / 1023.0), ReadValue("VAL19").first);

    // Step 0 has only the upper rule.
    device->SetReply("29B6", "10");
    EXPECT_EQ(S_OK, lamp->put__Value(0));
    EXPECT_DOUBLE_EQ(10 * 12.0 / 1023.0 + 0.001, lamp->Calibration().Threshold(0));

    // An empty reply is logged through the server; a failed one changes nothing.
    device->SetReply("29B6", "");
    device->ClearCalls();
    EXPECT_EQ(S_OK, lamp->put__Value(5));
    EXPECT_EQ((std::vector<std::string>{"21B6,53,0,0", "DEBUG:RecalcValueArray Error"}), Sent());
    device->SetResult("29B6", HRESULT(0xE01104BD));
    EXPECT_EQ(S_OK, lamp->put__Value(6));
    EXPECT_DOUBLE_EQ(2.75, lamp->Calibration().Threshold(6));
}

TEST_F(LampTest, AStoredTableThatDoesNotAscendIsReplacedFromEntryOne)
{
    WriteValue("VAL0", "0.100000");
    WriteValue("VAL4", "2.000000");
    WriteValue("VAL5", "2.000000");
    WriteValue("VAL7", "not a number");
    auto lamp = Make<CDiaLamp>(false);
    EXPECT_DOUBLE_EQ(0.1, lamp->Calibration().Threshold(0));
    for (int i = 1; i <= 24; ++i) {
        const double expected = i == 24 ? 11.7 : i * 0.5 - 0.25;
        EXPECT_DOUBLE_EQ(expected, lamp->Calibration().Threshold(i)) << i;
        EXPECT_EQ(std::make_pair(Fixed(expected), DWORD(256)), ReadValue("VAL" + std::to_string(i))) << i;
    }
    EXPECT_EQ("0.100000", ReadValue("VAL0").first);

    // An ascending table with gaps: only the missing or unreadable entries are filled in.
    WriteValue("VAL5", "2.400000");
    WriteValue("VAL7", "");
    auto second = Make<CDiaLamp>(false);
    EXPECT_DOUBLE_EQ(2.4, second->Calibration().Threshold(5));
    EXPECT_EQ(Fixed(3.25), ReadValue("VAL7").first);
}

TEST_F(LampTest, WaitIsASettleTimeOfAtMostTenSeconds)
{
    const struct {
        const char* text;
        DWORD settle;
    } cases[] = {{"200", 200}, {"0", 0}, {"10000", 10000}, {"10001", 500}, {"-1", 500},
                 {"abc", 500}, {"20ms", 500}, {"", 500}, {"4294967496", 500}};
    for (const auto& c : cases) {
        WriteValue("Wait", c.text);
        auto lamp = Make<CDiaLamp>(false);
        EXPECT_EQ(c.settle, kavroqx::LampCalibration::SettleTime()) << c.text;
    }
    // Without a "Wait" the process keeps the last settle time loaded.
    WriteValue("Wait", "300");
    auto first = Make<CDiaLamp>(false);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kLampKey, 0, KEY_ALL_ACCESS, &key));
    RegDeleteValueA(key, "Wait");
    RegCloseKey(key);
    auto second = Make<CDiaLamp>(false);
    EXPECT_EQ(300u, kavroqx::LampCalibration::SettleTime());
}

TEST_F(LampTest, AWaitOf200MsIsTheStaleWindowAndTheSleep)
{
    WriteValue("Wait", "200");
    auto lamp = Make<CDiaLamp>();
    LampOn();
    SetCount(600);
    device->SetReply("29B6", "600");
    clock.now = 5000;
    EXPECT_EQ(S_OK, lamp->put__Value(12));
    EXPECT_EQ(5200u, lamp->StepTick());
    EXPECT_EQ(5200u, clock.now.load());
    EXPECT_EQ(1, clock.sleeps.load());

    // A voltage text from inside the window is stale; one from its end is taken.
    EXPECT_EQ(S_OK, lamp->_OnStatusChanged(Text("DEVICE VALUE: DIALAMP VOLTAGE 0000005199  300")));
    EXPECT_EQ(12, Value(lamp));
    EXPECT_EQ(S_OK, lamp->_OnStatusChanged(Text("DEVICE VALUE: DIALAMP VOLTAGE 0000005200  300")));
    EXPECT_EQ(8, Value(lamp));  // 3.519 V: the first threshold above is T[8] = 3.75
    EXPECT_EQ(0u, lamp->StepTick());
}

TEST_F(LampTest, VoltageTextsAndTheTopCount)
{
    auto lamp = Make<CDiaLamp>();
    VARIANT value;
    VARIANT measured;
    ASSERT_EQ(S_OK, lamp->get_Value(&value));
    ASSERT_EQ(S_OK, events.Watch(value));
    ASSERT_EQ(S_OK, lamp->get_MeasuredVoltage(&measured));
    EventRecorder measuredEvents;
    ASSERT_EQ(S_OK, measuredEvents.Watch(measured));

    // Full voltage reads as the top step, 12 V, inside the range.
    EXPECT_EQ(S_OK, lamp->_OnStatusChanged(Text("DEVICE VALUE: DIALAMP VOLTAGE 0000001000 1023")));
    EXPECT_EQ(24, Value(lamp));
    EXPECT_EQ(1, events.valueEvents.load());
    EXPECT_EQ(1, measuredEvents.valueEvents.load());
    SetCount(1023);
    double volts = 0;
    EXPECT_EQ(S_OK, lamp->get__MeasuredVoltage(&volts));
    EXPECT_DOUBLE_EQ(12.0, volts);

    // Another count of the same step changes nothing, MeasuredVoltage included.
    EXPECT_EQ(S_OK, lamp->_OnStatusChanged(Text("DEVICE VALUE: DIALAMP VOLTAGE 0000001000 1010")));
    EXPECT_EQ(1, events.valueEvents.load());
    EXPECT_EQ(1, measuredEvents.valueEvents.load());
    VariantClear(&value);
    VariantClear(&measured);
}

TEST_F(LampTest, SwitchAndModeTexts)
{
    auto lamp = Make<CDiaLamp>();
    clock.now = 2000;
    EXPECT_EQ(S_OK, lamp->On());
    EXPECT_EQ(S_OK, lamp->_OnStatusChanged(Text("DEVICE VALUE: DIALAMP ISON 0000001999 0")));
    EXPECT_EQ(2000u, lamp->SwitchTick());  // stale: dropped
    EXPECT_EQ(S_OK, lamp->_OnStatusChanged(Text("DEVICE VALUE: DIALAMP ISON 0000002001 0")));
    EXPECT_EQ(0u, lamp->SwitchTick());

    EXPECT_EQ(S_OK, lamp->_OnStatusChanged(Text("DEVICE VALUE: DIALAMP ISMOUNTED 1")));
    device->SetLong("19B5", 1);
    EXPECT_EQ(S_OK, lamp->_OnStatusChanged(Text("DEVICE VALUE: DIALAMP SETTING IS MODIFIED 1")));
    EnumStatus mode = StatusUnknown;
    EXPECT_EQ(S_OK, lamp->get__IsControlled(&mode));
    EXPECT_EQ(StatusTrue, mode);
    device->SetResult("19B5", HRESULT(0xE01104BD));
    EXPECT_EQ(HRESULT(0xE01004BD), lamp->_OnStatusChanged(Text("DEVICE VALUE: DIALAMP SETTING IS MODIFIED 1")));

    EXPECT_EQ(S_OK, lamp->put__IsControlled(StatusFalse));
    EXPECT_EQ(E_INVALIDARG, lamp->put__IsControlled(EnumStatus(2)));
    const auto longs = device->CallsOf("SendLongData");
    ASSERT_EQ(1u, longs.size());
    EXPECT_EQ("11B5", longs[0].text);
    EXPECT_EQ("0", longs[0].argument);
}

TEST_F(LampTest, ControlVoltageSearch)
{
    auto lamp = Make<CDiaLamp>();
    // 11.8 V rounds to 12 V, whose raw value 256 is above the lamp's 247: nothing is sent.
    EXPECT_EQ(S_FALSE, lamp->put__ControlVoltage(11.8));
    EXPECT_TRUE(Sent().empty());

    // A lamp that gives four counts per raw step: 6 V first reads as 6.5 V, then as 6 V.
    device->onCall = [this](const DeviceCall& call) {
        int raw = 0;
        if (call.method == "SendStringData" && std::sscanf(call.text.c_str(), "21B6,%d", &raw) == 1) SetCount(raw * 4);
    };
    EXPECT_EQ(S_OK, lamp->put__ControlVoltage(6.1));
    EXPECT_EQ((std::vector<std::string>{"21B6,128,0,0", "21B6,118,0,0"}), Sent());
    double stored = 0;
    EXPECT_EQ(S_OK, lamp->get__ControlVoltage(&stored));
    EXPECT_DOUBLE_EQ(6.0, stored);

    // A dark lamp gives no second estimate.
    device->onCall = [this](const DeviceCall&) { SetCount(0); };
    device->ClearCalls();
    EXPECT_EQ(S_FALSE, lamp->put__ControlVoltage(3.0));
    EXPECT_EQ((std::vector<std::string>{"21B6,64,0,0"}), Sent());
    device->onCall = nullptr;

    const struct {
        double in;
        double out;
    } rounding[] = {{0.24, 0.0}, {0.245, 0.0}, {0.25, 0.5}, {0.74, 0.5}, {0.75, 1.0}, {11.24, 11.0},
                    {11.25, 11.5}, {11.69, 11.5}, {11.7, 12.0}, {-3, 0.0}, {std::nan(""), 0.0}};
    for (const auto& r : rounding) EXPECT_DOUBLE_EQ(r.out, kavroqx::RoundLampVoltage(r.in)) << r.in;
}

TEST_F(LampTest, BindingAndMountCheck)
{
    auto lamp = Make<CDiaLamp>();
    LONG value = -7;
    lamp->get__LowerLimit(&value);
    EXPECT_EQ(0, value);
    lamp->get__UpperLimit(&value);
    EXPECT_EQ(24, value);
    lamp->get__Resolution(&value);
    EXPECT_EQ(500, value);
    EXPECT_TRUE(device->CallsOf("SendStringData").empty());

    SetCount(512);  // 6.006 V: step 13
    device->SetReply("29B5", "1,0,0,1");
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, lamp->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);
    EXPECT_EQ(13, Value(lamp));

    device->SetReply("29B5", "1,0");
    EXPECT_EQ(HRESULT(0xE01004B5), lamp->get__IsMounted(&mounted));
    EXPECT_EQ(StatusFalse, mounted);

    device->SetResult("29B5", HRESULT(0xE01104BC));
    EXPECT_EQ(S_OK, lamp->get__IsMounted(&mounted));
    EXPECT_EQ(StatusFalse, mounted);
}

}  // namespace
}  // namespace kp::testing
