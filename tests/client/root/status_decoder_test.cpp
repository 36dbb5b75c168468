// The microscope root's status decoder in one process: status pages to accessory texts, the
// changed-axes parameter, and the routing of every other text, against a scripted fake device
// and the stand-ins.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "idl/KolParam2.h"
#include "platform/base/bstr.h"
#include "platform/com/runtime/single_interface_object.h"
#include "tests/client/root/root_fixture.h"

namespace kp::testing {
namespace {

// A tick past 2^31 ms, printed unsigned as the server prints it.
constexpr DWORD kTick = 3000000000u;
// The digits of kTick, all ten of them, so the %010u in PageText adds no leading zeros and
// expected texts can use this string as it stands.
constexpr char kTickText[] = "3000000000";

using Page = std::map<int, BYTE>;

// Attach hands the BSTR made by FromUtf8 to the returned object, which frees it; assigning it
// instead would copy the string and leak the first one.
CComBSTR StatusBstr(const std::string& text)
{
    CComBSTR out;
    out.Attach(kp::bstr::FromUtf8(text));
    return out;
}

// Builds a full status page: 14 characters of "STATUS UPDATE ", ten tick digits, one space, then
// 64 bytes as two hex digits each, 153 characters in all. Bytes missing from the map are written
// as 00, so a test names only the bytes it cares about.
std::string PageText(const Page& bytes, DWORD tick = kTick)
{
    char head[32];
    std::snprintf(head, sizeof head, "STATUS UPDATE %010u ", tick);
    std::string text = head;
    for (int i = 0; i < 64; ++i) {
        auto it = bytes.find(i);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", it == bytes.end() ? 0 : it->second);
        text += hex;
    }
    return text;
}

// Parameter events of PositionIsChanged.
class CValueSink final : public kp::com::OwnedSingleInterfaceObject<IDispatch> {
public:
    CValueSink() : OwnedSingleInterfaceObject(0) {}
    // The sink implements plain IDispatch, so it has to answer for the event interface too: a
    // connection point asks a sink for that interface when it is advised.
    bool AnswersAlso(REFIID riid) const override { return riid == IID_IKolParameterEvents; }
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Counts dispid 1 alone as a value event; other dispids are accepted with S_OK and leave no
    // trace.
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (dispid == 1) ++valueEvents;
        return S_OK;
    }
    std::atomic<int> valueEvents{0};
};

class StatusDecoderTest : public RootTest {
protected:
    void SetUp() override
    {
        // The device has to be served before the root is made. If MakeRoot fails, the assertion
        // leaves SetUp early and device stays null, which the Release in TearDown tolerates.
        RootTest::SetUp();
        ServeDevices({1});
        ASSERT_EQ(S_OK, MakeRoot(root));
        device = devices->items[0];
    }
    void TearDown() override
    {
        // The fixture's members are destroyed only after TearDown has returned, so both references
        // are dropped by hand before the base class tears down its part.
        root.Release();
        device.Release();
        RootTest::TearDown();
    }

    // Calls the root's status handler directly, without going through the device, so the tests can
    // look at the results without pumping messages.
    HRESULT Feed(const std::string& text) { return root->_OnStatusChanged(StatusBstr(text)); }

    // "Object text" for each text an object got since the last call, the object's serial left out.
    std::vector<std::string> Texts(bool withLyraStatus)
    {
        std::vector<std::string> out;
        for (const std::string& line : TakeLog()) {
            size_t hash = line.find('#');
            // The object name ends at '#', and the text begins 8 characters after the start of "
            // status ". A log line such as "ZDrive#3 status DEVICE INFO: X" becomes "ZDrive DEVICE
            // INFO: X"; lines lacking either mark are skipped.
            size_t status = line.find(" status ");
            if (hash == std::string::npos || status == std::string::npos) continue;
            std::string text = line.substr(status + 8);
            // Matches by substring, so it drops the "ZDRIVE LYRA STATUS" text sent to ZDrive as
            // well as Lyra's own.
            if (!withLyraStatus && text.find("LYRA STATUS") != std::string::npos) continue;
            out.push_back(line.substr(0, hash) + " " + text);
        }
        return out;
    }

    LONG PositionIsChanged()
    {
        EnumPositionChange value = PositionChangeUnknow;
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // yields a value. On failure the preset PositionChangeUnknow is normally what the caller
        // sees.
        EXPECT_EQ(S_OK, root->get__PositionIsChanged(&value));
        return LONG(value);
    }

    CComPtr<IKavroQx> root;
    CComPtr<CFakeDevice> device;
};

// Puts the tick in place of the first {T}; a text without the mark comes back unchanged.
std::string T(const char* text)
{
    std::string out = text;
    size_t at = out.find("{T}");
    if (at != std::string::npos) out.replace(at, 3, kTickText);
    return out;
}

// In the expected texts a nosepiece byte carries its position from bit 2 up: 0x09 gives 2 and 0x15
// gives 5, while 0x89, with the top bit set, gives 0 for moving. Wider numbers come high byte
// first: 0x01, 0x02 is 258, and FF FF FF F6 is -10.
TEST_F(StatusDecoderTest, PagesToTexts)
{
    // The scripted answer to the limit query. Its second number returns in the "Z limit reached"
    // row, padded to seven digits as 0350000.
    device->replies["1EAB"] = "-100,350000";
    struct Row {
        const char* what;
        std::vector<Page> before;  // fed first; their texts are not looked at
        Page page;
        bool withLyraStatus;
        std::vector<std::string> texts;
    } rows[] = {
        {"first page after zeros",
         {},
         {{6, 0x09}, {19, 0x01}, {44, 0x00}, {47, 0x64}, {22, 0x21}, {2, 0x08}},
         true,
         {"AuxShutter DEVICE VALUE: SHUTTER1 ISMOUNTED 1", T("AuxShutter DEVICE VALUE: SHUTTER1 ISOPEN {T} 1"),
          "DiaShutter DEVICE VALUE: SHUTTER1 ISMOUNTED 1", T("DiaShutter DEVICE VALUE: SHUTTER1 ISOPEN {T} 1"),
          "EpiShutter DEVICE VALUE: SHUTTER1 ISMOUNTED 1", T("EpiShutter DEVICE VALUE: SHUTTER1 ISOPEN {T} 1"),
          "Nosepiece DEVICE VALUE: NOSEPIECE ISMOUNTED 1", T("Nosepiece DEVICE VALUE: NOSEPIECE POSITION {T} 2"),
          "XDrive DEVICE VALUE: XDRIVE ISMOUNTED 1", T("XDrive DEVICE VALUE: XDRIVE POSITION {T}     100"),
          T("Lyra DEVICE VALUE: LYRA STATUS {T} 0"), "ZDrive DEVICE VALUE: ZDRIVE LYRA STATUS 0",
          "RemoteController DEVICE VALUE: REMOTE ISMOUNTED 1"}},
        {"identical page: read-the-new-page rows only",
         {{{6, 0x81}, {8, 0x81}, {21, 0x71}, {59, 0x04}, {58, 0x80}, {19, 0x01}}},
         {{6, 0x81}, {8, 0x81}, {21, 0x71}, {59, 0x04}, {58, 0x80}, {19, 0x01}},
         true,
         {"DiaLamp DEVICE VALUE: DIALAMP SETTING IS MODIFIED 1",
          "FilterBlockCassette DEVICE VALUE: FILTERBLOCKCASSETTE1 POSITION 0",
          "FilterBlockCassette DEVICE VALUE: FILTERBLOCKCASSETTE1 UPDOWN SETTING IS MODIFIED 1",
          "Analyzer DEVICE VALUE: FILTERBLOCKCASSETTE1 POSITION 0",
          "Analyzer DEVICE VALUE: FILTERBLOCKCASSETTE1 UPDOWN SETTING IS MODIFIED 1",
          "Analyzer DEVICE VALUE: FILTERBLOCKCASSETTE2 UPDOWN SETTING IS MODIFIED 1",
          "FilterBlockCassette DEVICE VALUE: FILTERBLOCKCASSETTE2 UPDOWN SETTING IS MODIFIED 1",
          T("Nosepiece DEVICE VALUE: NOSEPIECE POSITION {T} 0"), "Lyra DEVICE VALUE: LYRA STATUS 0",
          "ZDrive DEVICE VALUE: ZDRIVE LYRA STATUS 7"}},
        {"nosepiece from position 2 to moving", {{{6, 0x09}}}, {{6, 0x89}}, false,
         {T("Nosepiece DEVICE VALUE: NOSEPIECE POSITION {T} 0")}},
        {"nosepiece still moving", {{{6, 0x09}}, {{6, 0x89}}}, {{6, 0x89}}, false,
         {T("Nosepiece DEVICE VALUE: NOSEPIECE POSITION {T} 0")}},
        {"nosepiece at rest on 5", {{{6, 0x09}}, {{6, 0x89}}}, {{6, 0x15}}, false,
         {T("Nosepiece DEVICE VALUE: NOSEPIECE POSITION {T} 5")}},
        {"excitation wheel to 12", {}, {{10, 0x31}}, false,
         {"ExcitationFilterWheel DEVICE VALUE: EXCITATIONFILTERWHEEL ISMOUNTED 1",
          T("ExcitationFilterWheel DEVICE VALUE: EXCITATIONFILTERWHEEL POSITION {T} 12")}},
        {"Z stops moving", {{{18, 0x81}}}, {{18, 0x01}}, false, {"ZDrive DEVICE VALUE: ZDRIVE MOVING COMPLETE"}},
        {"Z starts moving", {{{18, 0x01}}}, {{18, 0x81}}, false, {}},
        {"Z limit reached", {{{18, 0x01}}}, {{18, 0x03}}, false, {"ZDrive DEVICE INFO: ZDRIVE LIMIT 0350000"}},
        {"X at -10", {}, {{44, 0xFF}, {45, 0xFF}, {46, 0xFF}, {47, 0xF6}}, false,
         {T("XDrive DEVICE VALUE: XDRIVE POSITION {T}     -10")}},
        {"dia lamp voltage and piezo", {}, {{34, 0x01}, {35, 0x02}, {56, 0x00}, {57, 0x07}}, false,
         {T("DiaLamp DEVICE VALUE: DIALAMP VOLTAGE {T}  258"), T("PiezoZDrive DEVICE VALUE: PIEZOZDRIVE POSITION {T}    7")}},
    };
    // All rows share one root, which remembers the last page, so each row has to set its own
    // starting page.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every case starts from a page of zeros.
        ASSERT_EQ(S_OK, Feed(PageText({})));
        for (const Page& before : row.before) Feed(PageText(before));
        // Throws away what the zero page and the preceding pages caused, leaving only the texts of
        // the page under test.
        TakeLog();
        EXPECT_EQ(S_OK, Feed(PageText(row.page)));
        // Compares whole lists, so a surplus text or a changed order fails as well as a missing
        // one.
        EXPECT_EQ(row.texts, Texts(row.withLyraStatus));
    }
    // The limit was asked with the root's cookie and the default reply.
    EXPECT_EQ(1, device->CountCalls("GetStringData  1EAB [0,400000]"));
}

TEST_F(StatusDecoderTest, FailedLimitQueryAndShortPageSendNothing)
{
    ASSERT_EQ(S_OK, Feed(PageText({{18, 0x01}})));
    // The page change below is the one that yields a limit text in PagesToTexts; here the device
    // refuses the query behind it.
    device->failStringData = E_FAIL;
    TakeLog();
    Feed(PageText({{18, 0x03}}));
    EXPECT_EQ(std::vector<std::string>{}, Texts(false));

    // One character short: ignored, and the previous page stays the reference.
    std::string page = PageText({{19, 0x01}});
    // Cuts the last hex digit of the 153 characters.
    Feed(page.substr(0, 152));
    EXPECT_EQ(std::vector<std::string>{}, Texts(true));
    Feed(page);
    // Had the short page been stored, byte 19 would show no change now and this text would be
    // missing. Only this line is counted, since the page also clears byte 18 and may cause other
    // texts.
    EXPECT_EQ(1u, Matching(Texts(false), "XDrive DEVICE VALUE: XDRIVE ISMOUNTED 1").size());
}

// The property's value is not the mask itself: X alone reads 1, Z alone 3, X with Y and Z 6, and X
// with Z 0. Events are sent only for a mask that has a value.
TEST_F(StatusDecoderTest, ChangedAxesToPositionIsChanged)
{
    CComVariant param;
    ASSERT_EQ(S_OK, root->get_PositionIsChanged(&param));
    CValueSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(param.pdispVal, static_cast<IDispatch*>(&sink), IID_IKolParameterEvents, &cookie));

    // Kept and edited between feeds, so each page differs from the one before only in the bytes
    // just changed.
    Page page{{47, 0x05}};
    Feed(PageText(page));
    EXPECT_EQ(1, PositionIsChanged());
    EXPECT_EQ(1, sink.valueEvents);

    // Z after X: the mask 5 has no value of its own.
    page[43] = 0x09;
    Feed(PageText(page));
    EXPECT_EQ(0, PositionIsChanged());
    EXPECT_EQ(1, sink.valueEvents);

    // A position read clears the mask.
    LONG x = 0, y = 0, z = 0, piezo = 0;
    ASSERT_EQ(S_OK, root->GetPosition(&x, &y, &z, &piezo));
    EXPECT_EQ(5, x);
    EXPECT_EQ(9, z);
    page[47] = 0x06;
    page[51] = 0x01;
    page[43] = 0x0A;
    // Three axes change in one page, yet the sink gets a single event, taking the count from 1 to
    // 2.
    Feed(PageText(page));
    EXPECT_EQ(6, PositionIsChanged());
    EXPECT_EQ(2, sink.valueEvents);
    // Every handled text fires again while the mask maps to a value.
    Feed("DEVICE VALUE: AOM VOLTAGE1:0001 2.50");
    EXPECT_EQ(3, sink.valueEvents);

    // The recipe engine's Z report.
    root->GetPosition(&x, &y, &z, &piezo);
    TakeLog();
    // One text reaches two objects: Presets gets it unchanged, and ZDrive gets a ZPOSITION text
    // with the same two numbers.
    Feed("RECIPE FRESH ZDRIVE POSITION 0000001000 0012345");
    // The report ends before the changed axes are published; the next text does it.
    EXPECT_EQ(0, PositionIsChanged());
    EXPECT_EQ((std::vector<std::string>{"Presets RECIPE FRESH ZDRIVE POSITION 0000001000 0012345",
                                        "ZDrive DEVICE VALUE: ZDRIVE ZPOSITION 0000001000 0012345"}),
              Texts(true));
    // This text goes to no object, as Routing shows, but handling it still publishes the pending Z
    // change.
    Feed("DEVICE VALUE: AOM VOLTAGE1:0001 2.50");
    EXPECT_EQ(3, PositionIsChanged());
    // The sink is a local variable, so the connection has to end before it goes out of scope.
    AtlUnadvise(param.pdispVal, IID_IKolParameterEvents, cookie);
}

TEST_F(StatusDecoderTest, Routing)
{
    struct Row {
        const char* text;
        // The receivers in the order they are expected to log the text; an empty list means that
        // no object may get it.
        std::vector<std::string> objects;
    } rows[] = {
        {"DEVICE VALUE: ZDRIVE ISMOUNTED 1 DEVICE INFO: XDRIVE LIMIT 5", {"ZDrive"}},
        {"DEVICE VALUE: FILTERBLOCKCASSETTE1 POSITION 3", {"FilterBlockCassette", "Analyzer"}},
        {"FILTERBLOCKCASSETTE2 DRIVE: INFO CHANGED", {"FilterBlockCassette", "Analyzer"}},
        {"DEVICE VALUE: SHUTTER1 ISOPEN 0000000001 1", {"AuxShutter", "DiaShutter", "EpiShutter"}},
        {"DEVICE VALUE: AOM VOLTAGE1:0001 2.50", {}},
        {"DEVICE VALUE: RECIPE RUNNING 1", {"Presets"}},
        {"DEVICE VALUE: LASER LINE 1", {"Lasers"}},
        {"DEVICE VALUE: QX-E SOMETHING", {"MainController"}},
        {"DEVICE INFO: YDRIVE LIMIT -5,5", {"YDrive"}},
        {"LIGHTPATH DRIVE: INFO CHANGED", {"LightPathDrive"}},
        {"LOCKED_ACC 00B0", {"Lyra"}},
        {"LOCKED_ACC B0", {}},
        {"LOCKED_ACC ", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TakeLog();
        // Broadcast by a client, as any client may.
        device->SendStatusData(nullptr, StatusBstr(row.text), StatusTrue);
        // Unlike Feed, this route goes through the device's broadcast, so messages are pumped
        // before the log is read.
        Pump(60);
        std::vector<std::string> expected;
        // Each receiver is expected to get the text word for word.
        for (const std::string& object : row.objects) expected.push_back(object + " " + row.text);
        EXPECT_EQ(expected, Texts(true));
    }
}

}  // namespace
}  // namespace kp::testing
