/*
 * Checks the requests that save, restore and reset the remembered state, read version records, and
 * write and read button maps. Each test changes the session's data or the memory file directly,
 * sends requests with Call and looks at the reply and the data afterwards. ErrorIndex gives -1 for
 * a normal reply and the error number otherwise, and a reply's payload begins at byte 14. For
 * command 0x01, unit 0xD1 saves, 0xD0 restores and 0xD2 resets, so a restore needs a save or a
 * written file before it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "simulator/settings/setting_file_access.h"
#include "tests/simulator/recipes/recipe_session.h"

namespace {

TEST_F(RecipeSession, SaveThenRestoreBringsBackTheRememberedState) {
    data->FilterTurrets.Filter1.PositionStatus = 4;
    data->Nosepiece.Shelter[2] = 1;
    data->Nosepiece.ZDrivePosMemory[2] = 12345;
    std::strcpy(data->Nosepiece.Objectives[301].Name, "ABCDEFGH");  // the longest the wire carries
    std::strcpy(data->EXFilter.Records[305].Name, "EX-LONG-9");
    data->Condenser.Mounted[1] = 303;
    ASSERT_EQ(ErrorIndex(Call(Request(0x01, 0xD1))), -1);

    // The fields checked below get other values, so the checks after the restore cannot pass on
    // leftovers.
    data->FilterTurrets.Filter1.PositionStatus = 2;
    data->Nosepiece.Shelter[2] = 0;
    std::strcpy(data->Nosepiece.Objectives[301].Name, "X");
    std::strcpy(data->EXFilter.Records[305].Name, "Y");
    data->Condenser.Mounted[1] = 7;
    ASSERT_EQ(ErrorIndex(Call(Request(0x01, 0xD0))), -1);

    EXPECT_EQ(data->FilterTurrets.Filter1.PositionStatus, 4);
    EXPECT_EQ(data->Nosepiece.Shelter[2], 1) << "the escape flags survive a save and restore";
    EXPECT_STREQ(data->Nosepiece.Objectives[301].Name, "ABCDEFGH");
    EXPECT_STREQ(data->EXFilter.Records[305].Name, "EX-LONG-9");
    EXPECT_EQ(data->Condenser.Mounted[1], 303);
}

TEST_F(RecipeSession, RestoreWithoutAMainBodyIsRefusedAndChangesNothing) {
    ASSERT_EQ(ErrorIndex(Call(Request(0x01, 0xD1))), -1);
    // Set after the save, so a restore that went through would bring the old position back.
    data->FilterTurrets.Filter1.PositionStatus = 5;
    data->Device.QxEMain = 0;
    for (uint8_t unit : {0xD3, 0xD4, 0xD5}) {
        EXPECT_EQ(ErrorIndex(Call(Request(0x01, unit))), 8) << std::hex << int(unit);
    }
    EXPECT_EQ(data->FilterTurrets.Filter1.PositionStatus, 5);
}

TEST_F(RecipeSession, DuplicatePortInTheFileGivesTheDefaultsAndTheError) {
    const char* file = engine->Path(IniFile::Memory);
    // Port 1 appears twice. Unlike a restore refused for want of a main body, this one does change
    // the data: it answers error 8 and still puts default ports and turret position 1 in place,
    // not the file's 5.
    ASSERT_EQ(CSettingFileAccess::WriteString(file, "ALF", "OpticalPath", "1,1,5,6,"), 0);
    ASSERT_EQ(CSettingFileAccess::WriteString(file, "Filter1", "Max", "3"), 0);
    ASSERT_EQ(CSettingFileAccess::WriteString(file, "Filter1", "PositionStatus", "5"), 0);
    EXPECT_EQ(ErrorIndex(Call(Request(0x01, 0xD0))), 8);
    EXPECT_EQ(data->LightPath.Port[0], 1);
    EXPECT_EQ(data->LightPath.Port[1], 2);
    EXPECT_EQ(data->LightPath.Port[2], 5);  // main body type 2
    EXPECT_EQ(data->LightPath.Port[3], 6);
    EXPECT_EQ(data->FilterTurrets.Filter1.PositionStatus, 1);
}

TEST_F(RecipeSession, ResetClearsCustomEntriesWithTheListsPlaceholder) {
    data->Nosepiece.PositionStatus = 4;
    data->Nosepiece.Shelter[0] = 1;
    std::strcpy(data->EXFilter.Records[300].Name, "Mine");
    std::strcpy(data->BAFilter.Records[309].Name, "Mine");
    EXPECT_EQ(ErrorIndex(Call(Request(0x01, 0xD2))), -1);
    EXPECT_EQ(data->Nosepiece.PositionStatus, 1);
    // The reset leaves the escape flag set although the position goes back to 1.
    EXPECT_EQ(data->Nosepiece.Shelter[0], 1);
    EXPECT_STREQ(data->EXFilter.Records[300].Name, "---------");
    EXPECT_STREQ(data->BAFilter.Records[309].Name, "---------");
    EXPECT_EQ(data->BAFilter.Mounted[0], 1);
    data->Device.QxEMain = 0;
    data->Nosepiece.PositionStatus = 3;
    EXPECT_EQ(ErrorIndex(Call(Request(0x01, 0xD5))), 8);
    EXPECT_EQ(data->Nosepiece.PositionStatus, 3);
}

TEST_F(RecipeSession, FirmwareVersionRecords) {
    std::strcpy(data->Versions[3].Version, "");
    data->Versions[3].Checksum = 0xBEEF;
    std::strcpy(data->Versions[8].ProgramName, "PROGRAM8");
    std::strcpy(data->Versions[7].ProgramName, "PROGRAM99");
    std::strcpy(data->Versions[0].Version, "2.1.0");
    // The unit's high digit picks the record and its low digit the field: 1 the version, 2 the
    // checksum, 3 the program name, so 0x83 is the name in Versions[8]. An empty version and a
    // name of nine characters answer error 8. The text length is rounded up to even, so the five
    // characters of 2.1.0 give 6.
    struct Case {
        uint8_t unit;
        int error;
        uint16_t length;
        const char* text;  // null: a word
        uint16_t word;
    } cases[] = {
        {0x31, 8, 2, nullptr, 0},          {0x32, -1, 2, nullptr, 0xBEEF}, {0x83, -1, 8, "PROGRAM8", 0},
        {0x73, 8, 2, nullptr, 0},          {0x01, -1, 6, "2.1.0", 0},
    };
    for (const Case& c : cases) {
        // Whatever the request carries is not read, and the request is left as it was.
        const Packet reply = Call(Request(0x08, c.unit, {7}));
        SCOPED_TRACE(testing::Message() << std::hex << int(c.unit));
        EXPECT_EQ(ErrorIndex(reply), c.error);
        EXPECT_EQ(Word(reply, 8), c.length);
        if (c.error == -1 && c.text != nullptr) {
            EXPECT_EQ(std::memcmp(reply.data() + 14, c.text, std::strlen(c.text)), 0);
        } else if (c.error == -1) {
            EXPECT_EQ(Word(reply, 14), c.word);
        }
    }
}

TEST_F(RecipeSession, ButtonMapRows) {
    // Unit 0xF0 takes a side and eight flags, 0xF1 the items of Buttons[0] to Buttons[5], 0xF5
    // their functions and 0xF6 the functions of Buttons[6] to Buttons[15]. Function 98 is accepted
    // and 99 refused.
    struct Case {
        Packet request;
        int error;
    } writes[] = {
        {Request(0x03, 0xF0, {2, 1, 1, 0, 0, 1, 1, 1, 1}), -1},  // left: the first four stored
        {Request(0x03, 0xF0, {3, 0, 0, 0, 0, 0, 0, 0, 0}), 7},
        {Request(0x03, 0xF0, {0, 0, 0, 0, 0, 0, 0, 0, 2}), 7},  // the eighth flag is checked too
        {Request(0x03, 0xF1, {1, 0, 1, 0, 1, 2}), 7},
        {Request(0x03, 0xF1, {1, 0, 1, 0, 1, 0}), -1},
        {Request(0x03, 0xF5, {1, 2, 3, 99, 5, 6}), 7},
        {Request(0x03, 0xF6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 98}), -1},
    };
    for (const Case& c : writes) {
        EXPECT_EQ(ErrorIndex(Call(c.request)), c.error) << std::hex << int(c.request[11]) << " " << Word(c.request, 14);
    }
    EXPECT_EQ(data->Buttons[16].Item, 1);
    EXPECT_EQ(data->Buttons[18].Item, 0);
    EXPECT_EQ(data->Buttons[20].Item, 0) << "front buttons untouched";
    EXPECT_EQ(data->Buttons[2].Item, 1);
    EXPECT_EQ(data->Buttons[3].Function, 0) << "a refused write stores nothing";
    EXPECT_EQ(data->Buttons[15].Function, 98);

    Packet reply = Call(Request(0x0B, 0xF0, {2}));
    // Four flags of two bytes each, so the third one is at 14 + 4 = 18.
    EXPECT_EQ(Word(reply, 8), 8);
    EXPECT_EQ(Word(reply, 14), 1);
    EXPECT_EQ(Word(reply, 18), 0);
    // Reading 0xF5 leaves the flag alone and reading 0xF6 clears it, so the order of these two
    // requests matters.
    data->Runtime.PanelFlag = 1;
    EXPECT_EQ(Word(Call(Request(0x0B, 0xF5)), 8), 12);
    EXPECT_EQ(data->Runtime.PanelFlag, 1);
    reply = Call(Request(0x0B, 0xF6));
    EXPECT_EQ(Word(reply, 8), 20);
    EXPECT_EQ(Word(reply, 14 + 18), 98);
    EXPECT_EQ(data->Runtime.PanelFlag, 0);
    // This item goes in past the write check; the read finds it and answers error 8.
    data->Buttons[1].Item = 2;
    EXPECT_EQ(ErrorIndex(Call(Request(0x0B, 0xF1))), 8);
}

}  // namespace
