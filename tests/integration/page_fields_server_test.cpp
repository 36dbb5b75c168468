// Every field of the microscope's status page, moved by its producer (a command through the
// server, as any client sends it) and read back through each of its readers: the server's
// "STL:"/"STS:" answers, the controller's own reports and the library's accessory objects (most
// hold what the pushed status texts told them; the few that ask the server say what they ask).
// One table; each row is one field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/base/text.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/library_server_fixture.h"

namespace {

constexpr LONG kNoRead = -999999;

// What a reading asks.
enum class Reader {
    Field,   // "STL:nn", then (v >> shift) & mask
    Flag,    // an "STS:" text as given
    Report,  // a controller read through the root; the field at index `shift`
    Client,  // a property of the library's accessory object
};

struct Reading {
    Reader reader;
    std::string text;
    int shift;
    LONG mask;
    LONG expected;
    LONG (*client)(IKavroQx*);
};

Reading Stl(int byte, int shift, LONG mask, LONG expected)
{
    char text[8];
    std::snprintf(text, sizeof text, "STL:%02d", byte);
    return {Reader::Field, text, shift, mask, expected, nullptr};
}
Reading Whole(int byte, LONG expected) { return Stl(byte, 0, -1, expected); }
Reading Sts(const char* text, LONG expected) { return {Reader::Flag, text, 0, 0, expected, nullptr}; }
Reading Report(const char* code, int field, LONG expected) { return {Reader::Report, code, field, 0, expected, nullptr}; }
Reading Client(const char* name, LONG (*read)(IKavroQx*), LONG expected)
{
    return {Reader::Client, name, 0, 0, expected, read};
}

// The accessory the root hands out, then one of its properties, as a number.
template <class I, class Base, class V>
LONG Property(IKavroQx* root, HRESULT (IKavroQx::*get)(I**), HRESULT (Base::*prop)(V*))
{
    CComPtr<I> accessory;
    if ((root->*get)(&accessory) != S_OK || !accessory) return kNoRead;
    V value = V(kNoRead);
    if ((accessory.p->*prop)(&value) != S_OK) return kNoRead;
    return LONG(value);
}
#define KP_PROPERTY(getter, Itf, prop) +[](IKavroQx* r) { return Property(r, &IKavroQx::getter, &Itf::prop); }

struct Row {
    const char* field;
    std::vector<std::string> producer;  // sent in order through the root's raw command path
    std::vector<Reading> readings;
    // A passing state (a move under way): the readings must agree while it holds.
    std::optional<Reading> during = std::nullopt;
};

// Fields on which simulator, server and client agree. The shipped settings, with the
// micrometer and the fibre illuminator installed besides.
const Row kRows[] = {
    {"byte 0 device type", {}, {Whole(0, 0x40)}},
    {"byte 1 page number and change info", {}, {Whole(1, 0)}},
    {"byte 2 the controllers and units fitted", {}, {Whole(2, 0x3B)}},
    {"byte 3 the link is up", {}, {Whole(3, 1)}},
    {"byte 4 observation mode", {}, {Whole(4, 1)}},
    {"byte 9 no filter turret 2",
     {},
     {Whole(9, 0), Client("FilterBlockCassette2._IsMounted",
                          KP_PROPERTY(get_FilterBlockCassette2, IFilterBlockCassette, get__IsMounted), 0)}},
    {"byte 63 no switch request",
     {},
     {Whole(63, 0)}},
    {"byte 17 focus-hold unit type 1, no dichroic mirror", {}, {Whole(17, 0)}},
    {"byte 26 no epi lamp, byte 30 unused", {}, {Whole(26, 0), Whole(30, 0), Sts("STS:00-30", 0)}},
    {"byte 2 bit 3 remote controller fitted",
     {},
     {Stl(2, 3, 1, 1), Client("RemoteController._IsMounted", KP_PROPERTY(get_RemoteController, IRemoteController, get__IsMounted), 1)}},
    {"byte 2 bit 4 ergonomic controller fitted",
     {},
     {Stl(2, 4, 1, 1), Client("ErgoController._IsMounted", KP_PROPERTY(get_ErgoController, IErgoController, get__IsMounted), 1)}},
    {"byte 2 bit 5 fibre illuminator fitted", {}, {Stl(2, 5, 1, 1)}},
    {"byte 6 nosepiece at 2",
     {"21A0,2,0,0"},
     {Stl(6, 0, 3, 1), Stl(6, 2, 7, 2), Sts("STS:00-06", 0), Report("29A0", 0, 2),
      Client("Nosepiece._Position", KP_PROPERTY(get_Nosepiece, INosepiece, get__Position), 2),
      Client("Nosepiece._IsMounted", KP_PROPERTY(get_Nosepiece, INosepiece, get__IsMounted), 1)}},
    {"byte 6 nosepiece at rest at 5",
     {"21A0,5,0,0"},
     {Stl(6, 7, 1, 0), Stl(6, 2, 7, 5), Sts("STS:00-06", 0), Report("29A0", 1, 0), Report("29A0", 0, 5),
      Client("Nosepiece._Position", KP_PROPERTY(get_Nosepiece, INosepiece, get__Position), 5)}},
    {"byte 7 condenser at 3",
     {"21A2,3,0,0"},
     {Stl(7, 0, 1, 1), Stl(7, 2, 7, 3), Stl(7, 7, 1, 0), Report("29A2", 0, 3),
      Client("CondenserCassette._Position", KP_PROPERTY(get_CondenserCassette, ICondenserCassette, get__Position), 3)}},
    {"byte 8 filter turret 1 at 4",
     {"21A3,4,0,0"},
     {Stl(8, 2, 15, 4), Stl(8, 0, 3, 1), Report("29A3", 0, 4),
      Client("FilterBlockCassette1._Position", KP_PROPERTY(get_FilterBlockCassette1, IFilterBlockCassette, get__Position), 4)}},
    {"byte 10 excitation wheel at 6",
     {"21A5,6,0,0"},
     {Stl(10, 2, 15, 6), Report("29A5", 0, 6),
      Client("ExcitationFilterWheel._Position",
             KP_PROPERTY(get_ExcitationFilterWheel, IExcitationFilterWheel, get__Position), 6)}},
    {"byte 11 barrier wheel at 7",
     {"21A6,7,0,0"},
     {Stl(11, 2, 15, 7), Report("29A6", 0, 7),
      Client("BarrierFilterWheel._Position", KP_PROPERTY(get_BarrierFilterWheel, IBarrierFilterWheel, get__Position), 7)}},
    {"byte 12 mirror out (2)",
     {"21A7,2,0,0"},
     {Stl(12, 2, 3, 2), Report("29A7", 0, 2), Client("TIRF._IsInserted", KP_PROPERTY(get_TIRF, ITIRF, get__IsInserted), 0)}},
    {"byte 12 mirror in (1)",
     {"21A7,1,0,0"},
     {Stl(12, 2, 3, 1), Report("29A7", 0, 1), Client("TIRF._IsInserted", KP_PROPERTY(get_TIRF, ITIRF, get__IsInserted), 1)}},
    {"bytes 13, 36-39 micrometer at 1000",
     {"21A8,1000,0,0"},
     {Stl(13, 0, 1, 1), Stl(13, 4, 3, 0), Whole(36, 1000), Report("29A8", 0, 1000),
      Client("TIRF._Position", KP_PROPERTY(get_TIRF, ITIRF, get__Position), 1000)}},
    {"byte 13 micrometer limit state at its maximum",
     {"21A8,1500,0,0"},
     {Stl(13, 4, 3, 2), Whole(36, 1500), Report("29A8", 2, 2),
      Client("TIRF._Position", KP_PROPERTY(get_TIRF, ITIRF, get__Position), 1500)}},
    {"byte 13 micrometer handle 1",
     {"14A8,1"},
     {Stl(13, 1, 3, 1), Report("1CA8", 0, 1)}},
    {"byte 13 micrometer handle 0",
     {"14A8,0"},
     {Stl(13, 1, 3, 0), Report("1CA8", 0, 0)}},
    {"byte 14 light path at 3",
     {"21A9,3,0,0"},
     {Stl(14, 2, 7, 3), Report("29A9", 0, 3),
      Client("LightPathDrive._Position", KP_PROPERTY(get_LightPathDrive, ILightPathDrive, get__Position), 3)}},
    {"byte 15 bottom port as loaded", {}, {Whole(15, 0x05)}},
    {"bytes 16, 56-57 piezo at 1000",
     {"21AC,1000,0,0"},
     {Stl(16, 0, 1, 1), Whole(56, 1000), Report("29AC", 0, 1000),
      Client("PiezoZDrive._Position", KP_PROPERTY(get_PiezoZDrive, IPiezoZDrive, get__Position), 1000)}},
    {"bytes 18, 40-43 Z at 1500",
     {"21AB,1500,1,1"},
     {Stl(18, 0, 1, 1), Stl(18, 7, 1, 0), Stl(18, 4, 3, 0), Whole(40, 1500), Report("29AB", 0, 1500),
      Client("ZDrive._Position", KP_PROPERTY(get_ZDrive, IZDrive, get__Position), 1500)}},
    {"byte 18 Z at its lower end",
     {"21AB,0,1,1"},
     {Stl(18, 4, 3, 1), Whole(40, 0), Report("29AB", 0, 0), Report("29AB", 2, 1),
      Client("ZDrive._Position", KP_PROPERTY(get_ZDrive, IZDrive, get__Position), 0)}},
    {"byte 18 bit 6 Z escaped",
     {"23AB,1"},
     {Stl(18, 6, 1, 1), Whole(40, 20000), Client("ZDrive._IsZEscape", KP_PROPERTY(get_ZDrive, IZDrive, get__IsZEscape), 1)}},
    {"byte 18 bit 6 Z back",
     {"23AB,0"},
     {Stl(18, 6, 1, 0), Whole(40, 0), Client("ZDrive._IsZEscape", KP_PROPERTY(get_ZDrive, IZDrive, get__IsZEscape), 0)}},
    {"bytes 19, 44-47 X at 12000",
     {"21AD,12000,1,1"},
     {Stl(19, 0, 1, 1), Stl(19, 4, 3, 0), Whole(44, 12000), Report("29AD", 0, 12000),
      Client("XDrive._Position", KP_PROPERTY(get_XDrive, IXDrive, get__Position), 12000)}},
    {"bytes 20, 48-51 Y at -3000",
     {"21AE,-3000,1,1"},
     {Stl(20, 0, 1, 1), Stl(20, 4, 3, 0), Whole(48, -3000), Report("29AE", 0, -3000),
      Client("YDrive._Position", KP_PROPERTY(get_YDrive, IYDrive, get__Position), -3000)}},
    {"bytes 21, 52-55 Lyra offset lens at 500",
     {"21AF,500,0,0"},
     {Stl(21, 0, 1, 1), Whole(52, 500), Report("29AF", 0, 500), Sts("STS:00-17", 0),
      Client("Lyra._Position", KP_PROPERTY(get_Lyra, ILyra, get__Position), 500)}},
    // A focus-hold objective in place, focus hold off: status 2.
    {"byte 21 Lyra status",
     {},
     {Stl(21, 4, 15, 2), Stl(21, 1, 1, 0), Sts("STS:01-21", 0), Report("29B0", 1, 2),
      Client("Lyra._Status", KP_PROPERTY(get_Lyra, ILyra, get__Status), 2)}},
    {"byte 22 shutter 1 (epi) closed",
     {"21B1,1,0,0"},
     {Stl(22, 0, 1, 1), Stl(22, 5, 1, 0), Sts("STS:00-22", 0), Report("29B1", 0, 1),
      Client("EpiShutter._IsOpened", KP_PROPERTY(get_EpiShutter, IEpiShutter, get__IsOpened), 0)}},
    {"byte 22 shutter 1 (epi) open",
     {"21B1,2,0,0"},
     {Stl(22, 5, 1, 1), Sts("STS:00-22", 1), Report("29B1", 0, 2),
      Client("EpiShutter._IsOpened", KP_PROPERTY(get_EpiShutter, IEpiShutter, get__IsOpened), 1)}},
    {"byte 23 shutter 2 (dia) closed",
     {"21B2,1,0,0"},
     {Stl(23, 0, 1, 1), Stl(23, 5, 1, 0), Sts("STS:00-23", 0), Report("29B2", 0, 1),
      Client("DiaShutter._IsOpened", KP_PROPERTY(get_DiaShutter, IDiaShutter, get__IsOpened), 0)}},
    {"byte 23 shutter 2 (dia) open",
     {"21B2,2,0,0"},
     {Stl(23, 5, 1, 1), Sts("STS:00-23", 1), Report("29B2", 0, 2),
      Client("DiaShutter._IsOpened", KP_PROPERTY(get_DiaShutter, IDiaShutter, get__IsOpened), 1)}},
    {"bytes 24, 25 no DSC ports",
     {},
     {Whole(24, 0), Whole(25, 0), Client("DSC1._IsMounted", KP_PROPERTY(get_DSC1, IDSC, get__IsMounted), 0)}},
    {"byte 27 bit 1 the host may switch the dia lamp",
     {"11B5,1"},
     {Stl(27, 0, 1, 1), Stl(27, 1, 1, 1), Sts("STS:01-27", 0), Report("19B5", 0, 1)}},
    {"byte 27 bit 3 dia lamp on",
     {"21B5,1,0,0"},
     {Stl(27, 3, 1, 1), Sts("STS:03-27", 1), Report("29B5", 0, 1),
      Client("DiaLamp._IsOn (asks STS:03-27)", KP_PROPERTY(get_DiaLamp, IDiaLamp, get__IsOn), 1)}},
    {"byte 27 bit 3 dia lamp off",
     {"21B5,0,0,0"},
     {Stl(27, 3, 1, 0), Sts("STS:03-27", 0), Report("29B5", 0, 0),
      Client("DiaLamp._IsOn (asks STS:03-27)", KP_PROPERTY(get_DiaLamp, IDiaLamp, get__IsOn), 0)}},
    {"bytes 34-35 dia lamp brightness at the top",
     {"21B6,255,0,0"},
     {Whole(34, 1023), Report("29B6", 0, 1023), Client("DiaLamp._Value", KP_PROPERTY(get_DiaLamp, IDiaLamp, get__Value), 24)}},
    {"bytes 34-35 dia lamp brightness at 0",
     {"21B6,0,0,0"},
     {Whole(34, 0), Report("29B6", 0, 0), Client("DiaLamp._Value", KP_PROPERTY(get_DiaLamp, IDiaLamp, get__Value), 0)}},
    {"byte 28 fibre shutter open",
     {"21B9,2,0,0"},
     {Stl(28, 0, 1, 1), Stl(28, 5, 1, 1), Sts("STS:00-28", 1), Report("29B9", 0, 2),
      Client("FiberIlluminator._IsOpened", KP_PROPERTY(get_FiberIlluminator, IFiberIlluminator, get__IsOpened), 1)}},
    {"byte 28 fibre shutter closed",
     {"21B9,1,0,0"},
     {Stl(28, 5, 1, 0), Sts("STS:00-28", 0), Report("29B9", 0, 1),
      Client("FiberIlluminator._IsOpened", KP_PROPERTY(get_FiberIlluminator, IFiberIlluminator, get__IsOpened), 0)}},
    {"byte 29 fibre transmission step 3",
     {"21BA,3,0,0"},
     {Whole(29, 4), Report("29BA", 0, 3),
      Client("FiberIlluminator._Transmission (asks STL:29)", KP_PROPERTY(get_FiberIlluminator, IFiberIlluminator, get__Transmission), 3)}},
    {"byte 31 the focus hold's parameter-1 flag set",
     {"13B0,1,1,0,0"},
     {Whole(31, 1), Sts("STS:01-31", 1)}},
    {"byte 31 the focus hold's parameter-1 flag clear",
     {"13B0,1,0,0,0"},
     {Whole(31, 0), Sts("STS:01-31", 0)}},
};

// Fields on which the simulator once disagreed with the server and the client: the same
// table, its own case so the two halves run side by side.
const Row kMendedRows[] = {
    // The pages the server takes as the latest must be the latest: after slow moves, which
    // queue many pages, the client's Z stands where Z does. These rows read no "STL:", which
    // takes pages from the same queue.
    {"bytes 40-43 Z at 150000, as the client reads it",
     {"21AB,150000,9,1"},
     {Report("29AB", 0, 150000), Client("ZDrive._Position", KP_PROPERTY(get_ZDrive, IZDrive, get__Position), 150000)}},
    {"bytes 40-43 Z at 20000, as the client reads it",
     {"21AB,20000,9,1"},
     {Report("29AB", 0, 20000), Client("ZDrive._Position", KP_PROPERTY(get_ZDrive, IZDrive, get__Position), 20000)}},
    {"bytes 40-43 Z at 400000 (its upper end), as the client reads it",
     {"21AB,400000,9,1"},
     {Report("29AB", 0, 400000), Client("ZDrive._Position", KP_PROPERTY(get_ZDrive, IZDrive, get__Position), 400000)}},
    // Z and X at rest after a short move, as the reports and the pages say.
    {"bytes 40-43 Z at rest at 0",
     {"21AB,0,1,1"},
     {Stl(18, 7, 1, 0), Whole(40, 0), Sts("STS:00-18", 0), Report("29AB", 0, 0),
      Client("ZDrive._Position", KP_PROPERTY(get_ZDrive, IZDrive, get__Position), 0)}},
    {"bytes 44-47 X at rest at 15000",
     {"21AD,15000,1,1"},
     {Stl(19, 7, 1, 0), Whole(44, 15000), Sts("STS:00-19", 0), Report("29AD", 0, 15000),
      Client("XDrive._Position", KP_PROPERTY(get_XDrive, IXDrive, get__Position), 15000)}},
    // Bits 1-2 carry the handle 0-2, as the server packs "1CA8" and the client decodes it.
    {"byte 13 micrometer handle 2",
     {"14A8,2"},
     {Stl(13, 1, 3, 2), Report("1CA8", 0, 2)}},
    // Bit 2 is the host's right too (the server packs "19B5" into bits 1 and 2).
    {"byte 27 bit 2 the host may switch the dia lamp",
     {"11B5,1"},
     {Stl(27, 2, 1, 1), Sts("STS:02-27", 0), Client("DiaLamp._IsControlled (asks 19B5)", KP_PROPERTY(get_DiaLamp, IDiaLamp, get__IsControlled), 1)}},
    // The drives at rest: the moving words of the reports say so too.
    {"byte 16 piezo at rest", {"21AC,2000,0,0"}, {Whole(56, 2000), Sts("STS:00-16", 0)}},
    // A Z escape is the third word 3 of "29AB", which the server's image turns into bit 6.
    {"byte 18 bit 6 Z escaped, in the server's image", {"23AB,1"}, {Stl(18, 6, 1, 1), Report("29AB", 2, 3)}},
    {"byte 18 bit 6 Z back, in the server's image", {"23AB,0"}, {Stl(18, 6, 1, 0), Report("29AB", 2, 1)}},
    // The server's encoder puts a lone argument of "1BB0" in the second long word.
    {"byte 31 the focus hold's parameter-1 flag, as the controller reports it",
     {"13B0,1,1,0,0"},
     {Whole(31, 1), Report("1BB0,1", 0, 1), Report("1BB0,1", 1, 1)}},
    {"byte 31 the focus hold's parameter-1 flag cleared, as the controller reports it",
     {"13B0,1,0,0,0"},
     {Whole(31, 0), Report("1BB0,1", 0, 1), Report("1BB0,1", 1, 0)}},
    // The drives' moving words: "STS:" reads bytes 18 to 20 from the reports. These moves run at
    // speed 2, slowed here to one step a second, so they outlast the test and a busy machine's
    // reads still meet them; so they come last.
    {"byte 18 bit 7 Z moving",
     {"21AB,100000,2,1"},
     {Sts("STS:00-18", 1), Report("29AB", 1, 1)},
     Stl(18, 7, 1, 1)},
    {"byte 19 bit 7 X moving",
     {"21AD,150000,2,1"},
     {Sts("STS:00-19", 1), Report("29AD", 1, 1)},
     Stl(19, 7, 1, 1)},
};

class PageFields : public kp::testing::LibraryServerTest {
protected:
    PageFields() : LibraryServerTest({.root = false}) {}

    void SetUp() override
    {
        LibraryServerTest::SetUp();
        if (HasFatalFailure()) return;
        Install("MicroMeter");
        Install("Lumetra");
        // Speed 2, which no other row uses, for the moves that must still run when read.
        kp::testing::SetSimulatorSetting("Speed", "2", "1");
        ASSERT_EQ(S_OK, MakeRoot(root));
        ASSERT_EQ(S_OK, root->get_Device(&device));
        ASSERT_NE(nullptr, device.p);
        // The port opens with the first command that reaches the controller; the first page
        // then creates the accessory objects.
        ASSERT_GE(Query("29A0"), 0);
        ASSERT_TRUE(PumpUntil([&] { return Read(kRows[0].readings[0]) == 0x40; }, 30000));
    }
    void TearDown() override
    {
        device.Release();
        LibraryServerTest::TearDown();
    }

    // Fits `unit` in the simulator's settings (its shipped settings leave it out).
    static void Install(const std::string& unit) { kp::testing::SetSimulatorSetting("InstallationStatus", unit, "1"); }

    LONG Read(const Reading& r)
    {
        switch (r.reader) {
        case Reader::Field: {
            LONG v = kNoRead;
            if (device->GetLongData(CComBSTR(""), CComBSTR(r.text.c_str()), &v) != S_OK) return kNoRead;
            return r.mask == -1 ? v : (v >> r.shift) & r.mask;
        }
        case Reader::Flag: {
            LONG v = kNoRead;  // a byte the table has no row for leaves it
            if (device->GetLongData(CComBSTR(""), CComBSTR(r.text.c_str()), &v) != S_OK) return kNoRead;
            return v;
        }
        case Reader::Report: {
            CComBSTR reply16;
            if (root->GetData(CComBSTR(r.text.c_str()), &reply16) != S_OK || !reply16) return kNoRead;
            const std::string reply = kp::text::ToUtf8(reply16);
            size_t at = 0;
            for (int i = 0; i < r.shift; ++i) {
                at = reply.find(',', at);
                if (at == std::string::npos) return kNoRead;
                ++at;
            }
            if (reply.empty()) return kNoRead;
            return LONG(std::strtol(reply.c_str() + at, nullptr, 10));
        }
        case Reader::Client: return r.client(root);
        }
        return kNoRead;
    }

    // Sends the row's commands, then waits until every reader shows the expected value.
    void Check(const Row& row)
    {
        SCOPED_TRACE(row.field);
        // A move's reply comes when it ends: a row that reads the move under way does not wait
        // for it.
        if (row.during) {
            ASSERT_EQ(S_OK, device->put_Overlapped(1));
        }
        for (const std::string& command : row.producer) {
            CComBSTR text(kp::text::ToUtf16(command).c_str());
            ASSERT_EQ(S_OK, root->SendData(text)) << command;
        }
        if (row.during) {
            ASSERT_EQ(S_OK, device->put_Overlapped(0));
        }
        std::vector<LONG> seen(row.readings.size(), kNoRead);
        bool held = false;
        const bool agreed = PumpUntil(
            [&] {
                if (row.during && Read(*row.during) != row.during->expected) return false;
                held = true;
                bool all = true;
                for (size_t i = 0; i < row.readings.size(); ++i) {
                    seen[i] = Read(row.readings[i]);
                    all = all && seen[i] == row.readings[i].expected;
                }
                return all;
            },
            failed_ ? 5000 : 20000);
        if (agreed) return;
        // Once a row has shown a fault the rest wait less, so that a broken table still
        // reports every row within the run's limit.
        failed_ = true;
        if (row.during) {
            EXPECT_TRUE(held) << row.during->text << " never read " << row.during->expected << " (the state the row reads in)";
        }
        for (size_t i = 0; i < row.readings.size(); ++i) {
            EXPECT_EQ(row.readings[i].expected, seen[i]) << row.readings[i].text;
        }
    }

    CComPtr<IKavroQxDevice> device;
    bool failed_ = false;
};

TEST_F(PageFields, EveryReaderAgreesWithTheProducer)
{
    for (const Row& row : kRows) Check(row);
}

TEST_F(PageFields, MendedFieldsAgree)
{
    for (const Row& row : kMendedRows) Check(row);
}

}  // namespace
