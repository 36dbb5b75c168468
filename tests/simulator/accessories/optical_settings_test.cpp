// The nosepiece, turret and wheel settings with QxObjectives.ini and the four element lists:
// reading rules, and a load-save-load round trip that is a fixed point.
#include <cstring>
#include <string>

#include "platform/fs/profile.h"
#include "simulator/settings/load_save.h"
#include "tests/simulator/engine/engine_fixture.h"

namespace {

// Checks how settings travel between the INI files and CDummyData. Set plants single entries, Load
// reads all files into a new object, and Text returns a file's raw bytes for comparison. Entries
// must be planted before Load is called, since an object already loaded does not follow later
// changes to the files.
class OpticalSettingsTest : public EngineTest {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
    // failed but runs on.
    void Set(IniFile file, const char* section, const char* key, const char* value) {
        ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, engine->Path(file)));
    }
    // Each call fills its own object, so two loads have nothing in common but the files.
    std::unique_ptr<CDummyData> Load() {
        auto loaded = std::make_unique<CDummyData>();
        EXPECT_EQ(LoadAllSettings(*engine, *loaded), 0);
        return loaded;
    }
    // Opens the file in binary mode so that a change in line ends would count as a difference. A
    // file that cannot be opened gives an empty string.
    std::string Text(IniFile file) const {
        std::string all;
        FILE* f = std::fopen(engine->Path(file), "rb");
        if (f != nullptr) {
            char chunk[4096];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
                all.append(chunk, n);
            }
            std::fclose(f);
        }
        return all;
    }
};

// The position in this list is also the index into saved[], and the loops below run to 5; a file
// added here needs both enlarged.
constexpr IniFile kOwnFiles[] = {IniFile::Objectives, IniFile::Condenser, IniFile::FilterBlock, IniFile::EXFilter,
                                 IniFile::BAFilter};

TEST_F(OpticalSettingsTest, LoadSaveLoadIsAFixedPointAndKeepsTheCustomRecords) {
    for (int i = 300; i <= 309; ++i) {
        const std::string key = std::to_string(i);
        const std::string tag = std::to_string(i - 300);
        // For 305 the line becomes
        // "CUST5,0x05,0x02,0x01,0x02,1.40-0.70,90,5000,30,100000,1000,35000,": twelve fields, each
        // closed by a comma, with the digit used in the name, the magnification and the upper
        // offset.
        Set(IniFile::Objectives, "ObjectivesList", key.c_str(),
            ("CUST" + tag + ",0x0" + tag + ",0x02,0x01,0x02,1.40-0.70,90,5000,30,100000,1000,3" + tag + "000,").c_str());
        Set(IniFile::Condenser, "CondenserList", key.c_str(), ("Cond" + tag + ",CD" + tag + ",").c_str());
        Set(IniFile::FilterBlock, "FilterBlockList", key.c_str(), ("Block" + tag + ",FB" + tag + ",").c_str());
        // The comma belongs to the name here. The wheel lists hold one text per entry, so "EX,3"
        // has to come back whole.
        Set(IniFile::EXFilter, "EXFilterList", key.c_str(), ("EX," + tag).c_str());
        Set(IniFile::BAFilter, "BAFilterList", key.c_str(), ("BA" + tag).c_str());
    }
    Set(IniFile::Command, "Objectives", "ZDrivePosMemory", "-1,2500,-1,0,400000,-1,");
    Set(IniFile::Command, "SpecialMovement", "NosepieseShelter", "0,1,0,0,1,0,");
    Set(IniFile::Command, "ALF", "Filter1", "1,4,2,3,5,6,");
    Set(IniFile::Command, "Objectives", "FixTime", "80");

    auto first = Load();
    // From here on the files hold what the program wrote, so the second load tests the saving as
    // well as the reading.
    ASSERT_EQ(SaveAllSettings(*engine, *first), 0);
    std::string saved[5];
    for (int i = 0; i < 5; ++i) {
        saved[i] = Text(kOwnFiles[i]);
    }
    auto second = Load();
    // Comparing whole blocks also catches a field that no line below names, and bytes left behind
    // the end of a text.
    EXPECT_EQ(std::memcmp(&first->Nosepiece, &second->Nosepiece, sizeof(NosepieceBlock)), 0);
    EXPECT_EQ(std::memcmp(&first->Condenser, &second->Condenser, sizeof(CondenserBlock)), 0);
    EXPECT_EQ(std::memcmp(&first->FilterTurrets, &second->FilterTurrets, sizeof(FilterTurretsBlock)), 0);
    EXPECT_EQ(std::memcmp(&first->EXFilter, &second->EXFilter, sizeof(FilterWheelBlock)), 0);
    EXPECT_EQ(std::memcmp(&first->BAFilter, &second->BAFilter, sizeof(FilterWheelBlock)), 0);
    // The second save must give the same bytes as the first. Otherwise the files would go on
    // changing with every restart.
    ASSERT_EQ(SaveAllSettings(*engine, *second), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Text(kOwnFiles[i]), saved[i]) << i;
    }

    // "Nothing remembered" survives the restart instead of turning into position 0.
    const int32_t memory[6] = {-1, 2500, -1, 0, 400000, -1};
    EXPECT_EQ(std::memcmp(second->Nosepiece.ZDrivePosMemory, memory, sizeof memory), 0);
    const ObjectiveRecord& custom = second->Nosepiece.Objectives[305];
    EXPECT_STREQ(custom.Name, "CUST5");
    EXPECT_EQ(custom.Number, 305);
    EXPECT_EQ(custom.Magnification, 5);
    EXPECT_STREQ(custom.NA, "1.40-0.70");
    EXPECT_EQ(custom.Value4, 100000);
    EXPECT_EQ(custom.LyraOffsetUpper, 35000);
    EXPECT_STREQ(second->Condenser.Records[309].Code, "CD9");
    EXPECT_STREQ(second->FilterTurrets.FilterBlocks[300].Name, "Block0");
    EXPECT_STREQ(second->EXFilter.Records[303].Name, "EX,3");
    EXPECT_STREQ(second->BAFilter.Records[301].Name, "BA1");
    EXPECT_EQ(second->Nosepiece.FixTime, 80);
    EXPECT_EQ(second->Nosepiece.Shelter[4], 1);
    // The catalogue stays as shipped.
    EXPECT_STREQ(second->Nosepiece.Objectives[3].Name, "PLA20X");
    EXPECT_NE(Text(IniFile::Objectives).find("003=PLA20X,"), std::string::npos);
}

TEST_F(OpticalSettingsTest, BadFieldsTakeTheirFallbacks) {
    // The same line goes to both turrets. Filter1 keeps the first 1 and sets its repeats to 0,
    // while Filter2 takes the repeats as they are.
    Set(IniFile::Command, "ALF", "Filter1", "1,5,1,1,2,3,");
    Set(IniFile::Command, "ALF", "Filter2", "1,5,1,1,2,3,");
    Set(IniFile::Command, "ALF", "EXFilter", "310,007,3");
    Set(IniFile::Command, "ALF", "Objectives", "5,310,");
    Set(IniFile::Command, "Objectives", "RatationStopValue", "500000");
    // The accepted range runs from -1 to 400000: -2 and 400001 lie one outside each end and become
    // 0, while -1 is kept.
    Set(IniFile::Command, "Objectives", "ZDrivePosMemory", "-2,400001,-1,");
    Set(IniFile::Objectives, "Magnification", "002", "1000");
    // Each bad field falls back alone and the rest of the record is kept. "1F" without its prefix
    // gives 0, while "0X3" with a capital X is read as 3. The offsets 30000 and 20000 stand the
    // wrong way round, so both are replaced, by 0 and 40000.
    Set(IniFile::Objectives, "ObjectivesList", "001", "BADRANGE,0x1F,1F,0X3,0x2,x.5,101,100000,007,500000,30000,20000,");
    Set(IniFile::Objectives, "ObjectivesList", "004", "ELEVEN,0x01,0x01,0x01,0x00,0.10,80,10000,20,2000,0,");
    // Same text as entry 004, to show that a short line is treated differently in the custom
    // range.
    Set(IniFile::Objectives, "ObjectivesList", "304", "ELEVEN,0x01,0x01,0x01,0x00,0.10,80,10000,20,2000,0,");
    Set(IniFile::Condenser, "CondenserList", "002", "ElevenChars,PH2,");
    Set(IniFile::Condenser, "CondenserList", "003", "NoComma");
    Set(IniFile::FilterBlock, "FilterBlockList", "005", "");
    Set(IniFile::BAFilter, "BAFilterList", "004", "TooLongName");
    // Texts longer than the server carries (name 8, aperture 9, code 5, filter name 9).
    Set(IniFile::Objectives, "ObjectivesList", "002", "NINECHARS,0x01,0x01,0x01,0x00,0.25-0.401,80,10000,20,2000,0,40000,");
    Set(IniFile::Objectives, "ObjectivesList", "003", "EIGHTCHR,0x01,0x01,0x01,0x00,0.25-0.40,80,10000,20,2000,0,40000,");
    Set(IniFile::Condenser, "CondenserList", "001", "Phase 1,PHASE1,");
    Set(IniFile::EXFilter, "EXFilterList", "004", "TENCHARSXX");
    Set(IniFile::EXFilter, "EXFilterList", "005", "NINECHARS");
    auto d = Load();

    const int32_t filter1[6] = {1, 5, 0, 0, 2, 3};
    const int32_t filter2[6] = {1, 5, 1, 1, 2, 3};
    EXPECT_EQ(std::memcmp(d->FilterTurrets.Filter1.Mounted, filter1, sizeof filter1), 0);
    EXPECT_EQ(std::memcmp(d->FilterTurrets.Filter2.Mounted, filter2, sizeof filter2), 0);
    // A field without its comma does not count: position 3 keeps its value from before (0).
    EXPECT_EQ(d->EXFilter.Mounted[0], 0);
    EXPECT_EQ(d->EXFilter.Mounted[1], 0);
    EXPECT_EQ(d->EXFilter.Mounted[2], 0);
    // 5 is kept although the catalogue ends at entry 4 in this load; 310 lies outside the custom
    // range and becomes 0.
    EXPECT_EQ(d->Nosepiece.Mounted[0], 5);
    EXPECT_EQ(d->Nosepiece.Mounted[1], 0);
    EXPECT_EQ(d->Nosepiece.RatationStopValue, 350000);
    EXPECT_EQ(d->Nosepiece.ZDrivePosMemory[0], 0);
    EXPECT_EQ(d->Nosepiece.ZDrivePosMemory[1], 0);
    EXPECT_EQ(d->Nosepiece.ZDrivePosMemory[2], -1);
    EXPECT_STREQ(d->Nosepiece.Magnification[2].Name, "---");

    const ObjectiveRecord& bad = d->Nosepiece.Objectives[1];
    EXPECT_STREQ(bad.Name, "BADRANGE");
    EXPECT_EQ(bad.Magnification, 0);
    EXPECT_EQ(bad.Type, 0);
    EXPECT_EQ(bad.Immersion, 3);
    EXPECT_EQ(bad.LyraType, 2);
    EXPECT_STREQ(bad.NA, "0.00");
    EXPECT_EQ(bad.Value1, 80);
    EXPECT_EQ(bad.Value2, 10000);
    EXPECT_EQ(bad.Value3, 20);
    EXPECT_EQ(bad.Value4, 2000);
    EXPECT_EQ(bad.LyraOffsetLower, 0);
    EXPECT_EQ(bad.LyraOffsetUpper, 40000);
    // Eleven fields: the catalogue ends there (keeping what was read), a custom entry is cleared.
    EXPECT_STREQ(d->Nosepiece.Objectives[4].Name, "ELEVEN");
    EXPECT_EQ(d->Nosepiece.Objectives[5].Name[0], '\0');
    EXPECT_STREQ(d->Nosepiece.Objectives[304].Name, "--------");
    EXPECT_STREQ(d->Nosepiece.Objectives[304].NA, "0.00");

    // Name and code are judged separately: the name with eleven characters is replaced, its code
    // PH2 stays.
    EXPECT_STREQ(d->Condenser.Records[2].Name, "---------");
    EXPECT_STREQ(d->Condenser.Records[2].Code, "PH2");
    EXPECT_STREQ(d->Condenser.Records[3].Name, "---------");
    EXPECT_STREQ(d->Condenser.Records[3].Code, "-----");
    EXPECT_STREQ(d->FilterTurrets.FilterBlocks[4].Code, "ANALY");
    EXPECT_EQ(d->FilterTurrets.FilterBlocks[5].Code[0], '\0');
    EXPECT_EQ(d->FilterTurrets.FilterBlocks[6].Code[0], '\0');
    // Unused shipped entries stay blank, but custom ones get the dashes.
    EXPECT_STREQ(d->FilterTurrets.FilterBlocks[307].Code, "-----");
    EXPECT_STREQ(d->BAFilter.Records[4].Name, "---------");

    // A text that is too long is replaced without ending the catalogue, so entry 3 is still read.
    // Only a line with too few fields stops it.
    EXPECT_STREQ(d->Nosepiece.Objectives[2].Name, "--------");
    EXPECT_STREQ(d->Nosepiece.Objectives[2].NA, "0.00");
    EXPECT_STREQ(d->Nosepiece.Objectives[3].Name, "EIGHTCHR");
    EXPECT_STREQ(d->Nosepiece.Objectives[3].NA, "0.25-0.40");
    EXPECT_STREQ(d->Condenser.Records[1].Code, "-----");
    EXPECT_STREQ(d->EXFilter.Records[4].Name, "---------");
    EXPECT_STREQ(d->EXFilter.Records[5].Name, "NINECHARS");
}

}  // namespace
