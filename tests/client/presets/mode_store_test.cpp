// The observation-mode stores: the stored texts, reading them back (short, long and foreign
// records), refused saves, listing, removal, and where the stores and wait times live.
#include <gtest/gtest.h>

#include <cstring>

#include "client/presets/observation_mode_record.h"
#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/registry/registry.h"
#include "tests/client/presets/presets_fixture.h"

namespace kp::testing {
namespace {

using presets::ModeField;

// Spelled out as a literal, so the first test fails if the path layout changes. The segment before
// the store name must equal what ModeSubKey reports for the running test program.
std::string ModeKey() { return "Software\\Kavro\\DoZud\\ObservationMode\\test_client_presets\\ModeName"; }
std::string LaserKey() { return "Software\\Kavro\\DoZud\\ObservationMode\\test_client_presets\\ModeName2"; }

TEST_F(PresetsTest, StoresAndReadsBackHexFieldsUnderTheProgramsKey)
{
    EXPECT_EQ(presets->ModeSubKey(), "test_client_presets");
    EXPECT_EQ(presets->ModeKeyPath(), ModeKey());
    EXPECT_EQ(presets->LaserModeKeyPath(), LaserKey());

    // The two overridden fields show the text format, which is lower-case hex of the 32-bit
    // pattern. -100000 is 0x100000000 - 0x186a0 = fffe7960, and 255 is ff. In the text they stand
    // at indices 15 and 17, with the fill value 1 around them.
    ASSERT_EQ(S_OK, Save("Fluo", 1, {{ModeField::XPos, -100000}, {ModeField::ZDrive, 255}}));
    std::vector<BYTE> data = Stored(ModeKey(), "Fluo");
    // The stored value is a fixed 256-byte record whatever the length of the text. The zero tail
    // checked below also supplies the terminator that the string built from data.data() relies on.
    ASSERT_EQ(data.size(), 256u);
    const std::string text(reinterpret_cast<const char*>(data.data()));
    EXPECT_EQ(text, "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,fffe7960,1,ff,1,1,1,1,1");
    for (size_t i = text.size(); i < data.size(); ++i) ASSERT_EQ(data[i], 0) << i;

    LONG f[23] = {};
    ASSERT_EQ(S_OK, Read("Fluo", f));
    EXPECT_EQ(f[ModeField::XPos], -100000);
    EXPECT_EQ(f[ModeField::ZDrive], 255);
    EXPECT_EQ(f[ModeField::Mirror], 1);
    // The empty name reads the mode saved last.
    LONG g[23] = {};
    ASSERT_EQ(S_OK, Read("", g));
    EXPECT_EQ(0, std::memcmp(f, g, sizeof f));
}

TEST_F(PresetsTest, ShortTextsRepeatTheirLastFieldAndForeignOrOverlongValuesAreMissing)
{
    Plant(ModeKey(), "Short", "1,2");
    LONG f[23] = {};
    ASSERT_EQ(S_OK, Read("Short", f));
    EXPECT_EQ(f[0], 1);
    // The text ends with index 1, so indices 2 to 22 have nothing of their own and take its 2.
    for (int i = 1; i < 23; ++i) EXPECT_EQ(f[i], 2) << i;

    // Texts and names that do not fit a record with its terminator are never parsed.
    Plant(ModeKey(), "Long", std::string(300, '7'));
    // The text itself would parse, so the 256-byte name is the sole reason for the refusal below.
    Plant(ModeKey(), std::string(256, 'n'), "1,2");
    // None of the planted texts holds -5, so finding it afterwards proves that a refused read
    // leaves its outputs as they were.
    for (LONG& v : f) v = -5;
    EXPECT_EQ(S_FALSE, Read("Long", f));
    EXPECT_EQ(S_FALSE, Read(std::string(256, 'n'), f));
    EXPECT_EQ(S_FALSE, Read("Missing", f));
    for (LONG v : f) EXPECT_EQ(v, -5);

    // Byte-wise names: case matters.
    EXPECT_EQ(S_FALSE, Read("short", f));
}

TEST_F(PresetsTest, RefusedSavesStoreNothing)
{
    // On a read the empty name stands for the current mode, but a save needs a real name and
    // refuses it.
    EXPECT_EQ(S_FALSE, Save("", 1));
    const std::string tooLong(256, 'x');
    EXPECT_EQ(S_FALSE, Save(tooLong, 1));
    // S_FALSE still counts as success for SUCCEEDED, so the registry is checked as well to show
    // that nothing was written.
    EXPECT_TRUE(Stored(ModeKey(), tooLong).empty());
    EXPECT_EQ(S_FALSE, presets->SaveObservationMode2(Name(tooLong), 1.0, 2.0, 1, 0, 1));
    EXPECT_TRUE(Stored(LaserKey(), tooLong).empty());
    // 255 bytes is the longest name a record holds.
    EXPECT_EQ(S_OK, Save(std::string(255, 'y'), 1));
    LONG f[23] = {};
    EXPECT_EQ(S_OK, Read(std::string(255, 'y'), f));

    // A fresh object has no current mode.
    CComPtr<CComObject<CPresets>> fresh = Make<CPresets>();
    // The store already holds the mode saved above, so S_FALSE here shows that the current mode
    // belongs to the object and is not recovered from the registry.
    EXPECT_EQ(S_FALSE, fresh->ReadObservationMode(Name(""), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                                                  &f[7], &f[8], &f[9], &f[10], &f[11], &f[12], &f[13], &f[14],
                                                  &f[15], &f[16], &f[17], &f[18], &f[19], &f[20], &f[21], &f[22]));
    // One null output is enough for E_POINTER even though the other 22 are valid. A missing mode
    // would have answered S_FALSE instead.
    EXPECT_EQ(E_POINTER, fresh->ReadObservationMode(Name("Fluo"), nullptr, &f[1], &f[2], &f[3], &f[4], &f[5],
                                                    &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12], &f[13],
                                                    &f[14], &f[15], &f[16], &f[17], &f[18], &f[19], &f[20], &f[21],
                                                    &f[22]));
}

TEST_F(PresetsTest, AnalyzerInACassetteRefusesModesThatDriveThatCassetteToo)
{
    device->SetStatusByte(8, 0x02);                // analyzer cassette: filter block cassette 1
    device->SetReply("19A3", "0,0,1,0,0,0");       // analyzer at place 3
    // Filter1 3 with Analyzer 0 is the refused pair. The other two rows each change one half of
    // it, the filter to 0 or the analyzer to 7, and either change lets the save through.
    struct Case {
        const char* name;
        LONG filter1, analyzer;
        HRESULT expected;
    } cases[] = {
        {"Clash", 3, 0, S_FALSE},
        {"NoFilter", 0, 0, S_OK},
        {"NoAnalyzer", 3, 7, S_OK},
    };
    for (const Case& c : cases) {
        // The remaining 21 fields are kUnset, so the result can depend on nothing but the filter
        // and the analyzer.
        EXPECT_EQ(c.expected, Save(c.name, presets::kUnset, {{ModeField::Filter1, c.filter1},
                                                         {ModeField::Analyzer, c.analyzer}}))
            << c.name;
        // Result and store must agree: a value exists exactly when the save returned S_OK. Each
        // row has its own name, so one row's value cannot stand in for another's.
        EXPECT_EQ(Stored(ModeKey(), c.name).empty(), c.expected != S_OK) << c.name;
    }
    // Cassette 2 guards the second cassette only.
    device->SetStatusByte(8, 0x01);
    // Filter1 3 was refused with the analyzer in cassette 1 and is accepted now. The next save
    // moves the same 3 to Filter2 and is refused.
    EXPECT_EQ(S_OK, Save("Cassette2", presets::kUnset, {{ModeField::Filter1, 3}, {ModeField::Analyzer, 1}}));
    EXPECT_EQ(S_FALSE, Save("Cassette2b", presets::kUnset, {{ModeField::Filter2, 3}, {ModeField::Analyzer, 1}}));
}

TEST_F(PresetsTest, LaserModesKeepTheirTextAndReadTheLaserUnitsLongerRecords)
{
    ASSERT_EQ(S_OK, presets->SaveObservationMode2(Name("Laser"), 12.5, 100.0, 1, 0, 10));
    std::vector<BYTE> data = Stored(LaserKey(), "Laser");
    ASSERT_EQ(data.size(), 256u);
    // The two AOM values are written with two decimals and the shutters in hex, so 10 becomes A.
    // The third AOM value comes last, after the shutters, although SaveObservationModeAOM takes it
    // before them. This save has no such argument and stores -1.00.
    EXPECT_STREQ(reinterpret_cast<const char*>(data.data()), "12.50,100.00,1,0,A,-1.00");

    double a1 = 0, a2 = 0, a3 = 0;
    LONG s1 = 0, s2 = 0, s3 = 0;
    ASSERT_EQ(S_OK, presets->ReadObservationModeAOM(Name("Laser"), &a1, &a2, &a3, &s1, &s2, &s3));
    EXPECT_EQ(a1, 12.5);
    EXPECT_EQ(a2, 100.0);
    EXPECT_EQ(a3, -1.0);
    // The stored A is read back as hex, giving 10 again.
    EXPECT_EQ(s3, 10);

    ASSERT_EQ(S_OK, presets->SaveObservationModeAOM(Name("Three"), 1.0, 2.0, 3.25, 0, 1, 0));
    ASSERT_EQ(S_OK, presets->ReadObservationModeAOM(Name("Three"), &a1, &a2, &a3, &s1, &s2, &s3));
    EXPECT_EQ(a3, 3.25);
    EXPECT_EQ(s2, 1);

    // The laser unit object's record under the same name: its first five fields.
    Plant(LaserKey(), "Unit", "10.00,20.00,1,0,1,30.00,40.00,0.00,0.00,0.00,0.00,0,0,0,1");
    ASSERT_EQ(S_OK, presets->ReadObservationMode2(Name("Unit"), &a1, &a2, &s1, &s2, &s3));
    EXPECT_EQ(a1, 10.0);
    EXPECT_EQ(a2, 20.0);
    EXPECT_EQ(s1, 1);
    ASSERT_EQ(S_OK, presets->ReadObservationModeAOM(Name("Unit"), &a1, &a2, &a3, &s1, &s2, &s3));
    // The sixth field of this 15-field record is 30.00, but it is not taken for a third AOM value.
    // In the six-field texts saved above, that place does hold one.
    EXPECT_EQ(a3, -1.0);

    // Commas running out early: the rest is the last shutter, AOM3 -1.0.
    Plant(LaserKey(), "Cut", "5.00,3");
    ASSERT_EQ(S_OK, presets->ReadObservationModeAOM(Name("Cut"), &a1, &a2, &a3, &s1, &s2, &s3));
    EXPECT_EQ(a1, 5.0);
    // In "5.00,3" a comma closes 5.00 but none follows the 3, so the 3 goes to the last shutter
    // and not to the second AOM value, which reads as 0.0.
    EXPECT_EQ(a2, 0.0);
    EXPECT_EQ(s3, 3);
    EXPECT_EQ(a3, -1.0);

    // Both removers delete from the one store; a missing name is no error.
    EXPECT_EQ(S_OK, presets->RemoveObservationModeAOM(Name("Laser")));
    EXPECT_EQ(S_OK, presets->RemoveObservationMode2(Name("Three")));
    EXPECT_EQ(S_OK, presets->RemoveObservationMode2(Name("Three")));
    EXPECT_TRUE(Stored(LaserKey(), "Laser").empty());
    EXPECT_EQ(S_FALSE, presets->ReadObservationModeAOM(Name("Three"), &a1, &a2, &a3, &s1, &s2, &s3));
    // The current laser mode went with its name.
    EXPECT_EQ(S_FALSE, presets->ReadObservationModeAOM(Name(""), &a1, &a2, &a3, &s1, &s2, &s3));
}

TEST_F(PresetsTest, ListsCountsAndRemovesModes)
{
    // The exact counts below need an empty store, and registry values outlive the object that
    // wrote them.
    RegDeleteTreeA(HKEY_CURRENT_USER, ModeKey().c_str());
    ASSERT_EQ(S_OK, Save("A", 1));
    ASSERT_EQ(S_OK, Save("B", 2));
    LONG count = -1;
    ASSERT_EQ(S_OK, presets->get_ObservationModeCount(&count));
    EXPECT_EQ(count, 2);

    CComBSTR name;
    ASSERT_EQ(S_OK, presets->GetObservationModeName(1, &name));
    const std::string first = kp::bstr::ToUtf8(name);
    // Names are numbered from 1, but the registry promises no order for its values, so either mode
    // may come first.
    EXPECT_TRUE(first == "A" || first == "B");
    // With two modes the valid indices are 1 and 2. One below, one past the end and a negative
    // index each give S_OK with an empty name, not an error.
    for (LONG index : {0, 3, -1}) {
        CComBSTR none;
        ASSERT_EQ(S_OK, presets->GetObservationModeName(index, &none));
        EXPECT_EQ(kp::bstr::ToUtf8(none), "") << index;
    }
    EXPECT_EQ(E_POINTER, presets->GetObservationModeName(1, nullptr));
    EXPECT_EQ(E_POINTER, presets->get_ObservationModeCount(nullptr));

    // Unlike a read, a removal does not take the empty name as the current mode. Had it done so,
    // the count below would still be 1, but B would already be gone here.
    EXPECT_EQ(S_FALSE, presets->RemoveObservationMode(Name("")));
    EXPECT_EQ(S_OK, presets->RemoveObservationMode(Name("B")));
    EXPECT_EQ(S_OK, presets->RemoveObservationMode(Name("B")));
    ASSERT_EQ(S_OK, presets->get_ObservationModeCount(&count));
    EXPECT_EQ(count, 1);
    // "B" was the current mode: gone with it.
    LONG f[23] = {};
    EXPECT_EQ(S_FALSE, Read("", f));
}

TEST_F(PresetsTest, WaitTimesTakeOnlyTunedValuesInRange)
{
    EXPECT_EQ(presets->PiezoWaitTime(), 20);
    EXPECT_EQ(presets->LumetraWaitTime(), 70);
    const std::string key = "Software\\Kavro\\DoZud\\WaitDevice";
    struct Case {
        const char* text;
        LONG expected;
    } cases[] = {{"9", 20}, {"1000", 20}, {"10", 10}, {"999", 999}, {"abc", 20}, {"", 20}};
    // The limits 10 and 999 are themselves accepted, while 9 and 1000 fall back to the default, as
    // do text that is no number and empty text.
    for (const Case& c : cases) {
        Plant(key, "PiezoWaitTime", c.text);
        Plant(key, "LumetraWaitTime", c.text);
        // A new object is made after each planting because the wait times are picked up when the
        // object is created.
        CComPtr<CComObject<CPresets>> fresh = Make<CPresets>(false);
        EXPECT_EQ(fresh->PiezoWaitTime(), c.expected) << c.text;
        // An expected 20 doubles as the mark for "default used", which for this wait time means
        // 70. A row whose text is a valid 20 would therefore break this check.
        EXPECT_EQ(fresh->LumetraWaitTime(), c.expected == 20 ? 70 : c.expected) << c.text;
    }
    // The planted values would otherwise stay in the registry and change the defaults seen by
    // objects made later.
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

TEST(PresetsKeyPaths, ProgramFileNameAndStorePaths)
{
    // Both slash styles separate folders, the extension is kept, and a path without a separator
    // comes back whole.
    EXPECT_EQ(presets::ProgramFileName("C:\\Apps\\imager.exe"), "imager.exe");
    EXPECT_EQ(presets::ProgramFileName("/opt/apps/imager"), "imager");
    EXPECT_EQ(presets::ProgramFileName("imager"), "imager");
    EXPECT_EQ(presets::ModeKeyPath("imager.exe", "ModeName"),
              "Software\\Kavro\\DoZud\\ObservationMode\\imager.exe\\ModeName");
    // An empty program name drops its whole segment, so no double backslash is left in the path.
    EXPECT_EQ(presets::ModeKeyPath("", "ModeName2"), "Software\\Kavro\\DoZud\\ObservationMode\\ModeName2");
}

}  // namespace
}  // namespace kp::testing
