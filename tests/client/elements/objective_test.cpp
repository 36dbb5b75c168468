// Objectives: the record's text forms, the mounted objective's properties read through its
// nosepiece position, its code, Z-escape and memorized-focus writes and reads, and the
// database objective's record writes and position.
#include "client/elements/db_objective.h"
#include "client/elements/objective_base.h"
#include "tests/client/elements/elements_fixture.h"

namespace kp::testing {
namespace {

using Strings = std::vector<std::string>;
using kavroqx::CObjectiveData;

// Twelve fields in this order: product code, model, working distance, its type, usage,
// magnification, numerical aperture, its minimum, objective type, Lyra flag, identifier, firmware
// version. The parser goes by position alone.
constexpr const char* kRecord = "PL APO,1,0.17,2,3,10,1.40,0.50,2,1,1F,v1.00";

// Whole numbers are read as hexadecimal, so 10 gives 16 and 1F gives 31, while the distance and
// the two apertures are decimal fractions. The first and last fields stay text.
TEST(ObjectiveRecord, FieldsAreHexadecimalDecimalOrText)
{
    CObjectiveData data;
    kavroqx::ParseObjectiveRecord(kRecord, data.get());
    const ObjectiveData& d = data.get();
    EXPECT_EQ("PL APO", Utf8(d.ProductCode));
    EXPECT_EQ(1, d.ObjectiveModel);
    EXPECT_DOUBLE_EQ(0.17, d.WorkingDistance);
    EXPECT_EQ(2, d.WDType);
    EXPECT_EQ(3, d.Usage);
    EXPECT_EQ(16, d.Magnification);  // "10" is hexadecimal
    EXPECT_DOUBLE_EQ(1.40, d.NumericalAperture);
    EXPECT_DOUBLE_EQ(0.50, d.minNA);
    EXPECT_EQ(2, d.ObjectiveType);
    EXPECT_EQ(1, d.IsLyraEnabled);
    EXPECT_EQ(31, d.Identifier);
    EXPECT_EQ("v1.00", Utf8(d.SupportFirmVersion));
    // No field of the record supplies a description, so the parser leaves it null.
    EXPECT_EQ(nullptr, d.Description);
    // The summary prints the magnification in decimal, 16, where the record has 10, and both
    // fractions with two places.
    EXPECT_EQ("1 16 1.40 0.17 2", kavroqx::ObjectiveSummary(d));
}

// Blanks and line ends around the text are dropped, and a number that starts with a dash counts as
// 0, even "-14". Everything after the eleventh comma belongs to the version, commas included. With
// fewer than twelve fields nothing is taken over, not even the product code.
TEST(ObjectiveRecord, DashesReadAsZeroEmptyFieldsAreSkippedAndShortTextsClear)
{
    struct Case {
        const char* text;
        const char* productCode;
        LONG magnification;
        double numericalAperture;
        const char* version;
    } cases[] = {
        {"--------,0,-,-,-,0,0.00,-,0,0,-,v1.00", "--------", 0, 0.0, "v1.00"},
        {"  X,1,0.17,2,3,-14,1.40,0.50,2,1,1F,v1.00 \r\n", "X", 0, 1.40, "v1.00"},
        // An empty field shifts the later ones to the left.
        {"X,,1,0.17,2,3,14,1.40,0.50,2,1,1F,v1.00", "X", 0x14, 1.40, "v1.00"},
        {"X,1,0.17,2,3,14,0.9,0.50,2,1,1F,v1.00,more,fields", "X", 0x14, 0.9, "v1.00,more,fields"},
        {"X,1,0.17,2,3,14,0.9,0.50,2,1,1F", nullptr, 0, 0.0, nullptr},
        {"", nullptr, 0, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CObjectiveData data;
        kavroqx::ParseObjectiveRecord(c.text, data.get());
        // Utf8 gives "<null>" for a null string, so a field that was never set can be told from
        // one that is set but empty.
        EXPECT_EQ(c.productCode ? c.productCode : "<null>", Utf8(data.get().ProductCode));
        EXPECT_EQ(c.magnification, data.get().Magnification);
        EXPECT_DOUBLE_EQ(c.numericalAperture, data.get().NumericalAperture);
        EXPECT_EQ(c.version ? c.version : "<null>", Utf8(data.get().SupportFirmVersion));
    }
}

TEST(ObjectiveRecord, WritesAShortAndAFullRecord)
{
    kavroqx::ObjectiveFields f;
    f.productCode = "PL APO";
    f.model = 1;
    f.type = 2;
    f.magnification = 60;
    f.workingDistance = 0.15;
    f.numericalAperture = 1.4;
    f.lyra = 1;
    f.usage = 3;
    f.identifier = 31;
    f.minNA = 0.5;
    f.wdType = 2;
    // The short record writes the magnification in decimal, 60. The full one writes it in
    // hexadecimal, 3C (3 * 16 + 12), as the parser expects, and the identifier 31 as 1F.
    EXPECT_EQ("PL APO,1,60,2,1,1.40,0", kavroqx::ShortObjectiveRecord(f));
    EXPECT_EQ("PL APO,1,0.15,2,3,3C,1.40,0.50,2,1,1F,1", kavroqx::FullObjectiveRecord(f));
    // A product code that starts with a dash or a blank marks an empty entry. f still holds 60,
    // 1.4 and 31 here, yet zeros are written for them; only the closing 0 of the short and 1 of
    // the full record stay the same.
    for (const char* empty : {"--------", " leading blank"}) {
        f.productCode = empty;
        EXPECT_EQ(std::string(empty) + ",0,0,0,0,0.00,0", kavroqx::ShortObjectiveRecord(f));
        EXPECT_EQ(std::string(empty) + ",0,0.00,0,0,0,0.00,0.00,0,0,0,1", kavroqx::FullObjectiveRecord(f));
    }
}

class ObjectiveTest : public ElementTest {
protected:
    // With linked set to false the entry has no device behind it, so a call that needs one fails.
    CComPtr<IDbObjective> DbObjective(LONG code, bool linked = true)
    {
        return Entry<CDbObjective, IDbObjective>(code, linked);
    }
};

TEST_F(ObjectiveTest, MountedPropertiesComeFromTheRecordOfTheCodeAtThePosition)
{
    // The second value, 20, is the code at position 2, and it becomes the argument of the record
    // query 09E0,20.
    device->SetReply("19A0", "5,20,0,0,0,0");
    device->SetReply("09E0,20", kRecord);
    CComPtr<IObjective> objective = Objective(2);
    LONG magnification = 0;
    ASSERT_EQ(S_OK, objective->get_Magnification(&magnification));
    EXPECT_EQ(16, magnification);
    // A single property costs two reads of the position list and one of the record. A change in
    // how often the list is read shows up here.
    EXPECT_EQ((Strings{"GetStringData 19A0", "GetStringData 19A0", "GetStringData 09E0,20"}), Calls());

    double value = 0;
    EXPECT_EQ(S_OK, objective->get_NumericalAperture(&value));
    EXPECT_DOUBLE_EQ(1.40, value);
    EXPECT_EQ(S_OK, objective->get_minNA(&value));
    EXPECT_DOUBLE_EQ(0.50, value);
    EnumObjectiveUsage usage = ObjectiveUsageUnknown;
    EXPECT_EQ(S_OK, objective->get_Usage(&usage));
    EXPECT_EQ(ObjectiveUsage3, usage);
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, objective->get_ProductCode(&text));
    EXPECT_EQ("PL APO", Utf8(text));
    // The caller owns each returned string and frees it before the variable is used for the next
    // one.
    SysFreeString(text);
    ASSERT_EQ(S_OK, objective->get_Description(&text));
    EXPECT_EQ("1 16 1.40 0.17 2", Utf8(text));
    SysFreeString(text);
    ASSERT_EQ(S_OK, objective->get_SupportFirmVersion(&text));
    EXPECT_EQ("v1.00", Utf8(text));
    SysFreeString(text);

    // The name is the record's first field; a text without a comma names nothing.
    ASSERT_EQ(S_OK, objective->get_Name(&text));
    EXPECT_EQ("PL APO", Utf8(text));
    SysFreeString(text);
    // The new reply takes effect in the next call, so the name is read from the device each time
    // and not kept from the call before.
    device->SetReply("09E0,20", "NOCOMMA");
    // The pointer stays non-null after the free, so the null found below was written by get_Name.
    // The method must treat it as a pure output and neither read nor free it.
    text = SysAllocString(u"stale");
    SysFreeString(text);
    EXPECT_EQ(S_OK, objective->get_Name(&text));
    EXPECT_EQ(nullptr, text);

    ElementData data{};
    device->SetReply("09E0,20", kRecord);
    ASSERT_EQ(S_OK, objective->get_Data(&data));
    EXPECT_EQ(2, data.ElementPosition);
    EXPECT_EQ("PL APO", Utf8(data.ElementName));
    SysFreeString(data.ElementName);
}

// Code 0 means that nothing is mounted. Reading the code itself succeeds, but the properties taken
// from the record report 0xE010051A and set their outputs to 0, -1, an unknown value or null,
// depending on the property.
TEST_F(ObjectiveTest, AnEmptyPositionHasNoProperties)
{
    device->SetReply("19A0", "5,0,0,0,0,0");
    CComPtr<IObjective> objective = Objective(2);
    LONG code = -1;
    EXPECT_EQ(S_OK, objective->get_Code(&code));
    EXPECT_EQ(0, code);
    const HRESULT notMounted = HRESULT(0xE010051A);
    LONG l = 0;
    double d = 0;
    BSTR s = nullptr;
    EnumObjectiveType type{};
    EnumObjectiveModel model{};
    EnumObjectiveUsage usage{};
    ObjectiveData record{};
    EXPECT_EQ(notMounted, objective->get_Magnification(&l));
    EXPECT_EQ(0, l);
    EXPECT_EQ(notMounted, objective->get_Identifier(&l));
    EXPECT_EQ(notMounted, objective->get_IsLyraEnabled(&l));
    EXPECT_EQ(notMounted, objective->get_WDType(&l));
    // One variable serves the three calls above, so this sees only what it holds after the last of
    // them.
    EXPECT_EQ(-1, l);
    EXPECT_EQ(notMounted, objective->get_NumericalAperture(&d));
    EXPECT_EQ(notMounted, objective->get_WorkingDistance(&d));
    EXPECT_EQ(notMounted, objective->get_minNA(&d));
    EXPECT_EQ(-1.0, d);
    EXPECT_EQ(notMounted, objective->get_ObjectiveType(&type));
    EXPECT_EQ(ObjectiveTypeUnknown, type);
    EXPECT_EQ(notMounted, objective->get_ObjectiveModel(&model));
    EXPECT_EQ(notMounted, objective->get_Usage(&usage));
    EXPECT_EQ(notMounted, objective->get_ProductCode(&s));
    EXPECT_EQ(notMounted, objective->get_Description(&s));
    EXPECT_EQ(notMounted, objective->get_SupportFirmVersion(&s));
    EXPECT_EQ(nullptr, s);
    // The record itself is read for the code 0 entry.
    device->SetReply("09E0,0", "--------,0,-,-,-,0,0.00,-,0,0,-,v1.00");
    // Unlike the single properties, the whole record is not refused at an empty position; the
    // query goes out with code 0.
    EXPECT_EQ(S_OK, objective->get_ObjectiveData(&record));
    EXPECT_EQ("--------", Utf8(record.ProductCode));
    CObjectiveData::Clear(record);
}

// Custom codes map to the device's entry numbers by subtracting 299, so 305, 306 and 307 are read
// as 6, 7 and 8. A neighbour whose entry has a product code of dashes is set to 0 in the same
// write.
TEST_F(ObjectiveTest, PutCodeClearsNeighboursHoldingEmptyCustomEntries)
{
    device->SetReply("19A0", "305,12,306,0,0,307");
    device->SetReply("0BE0,6", "-----,0,-,-,-,0,0.00,-,0,0,-,v1.00");
    device->SetReply("0BE0,7", "MINE,1,0.17,2,3,10,1.40,0.50,2,1,1F,v1.00");
    // A read that fails does not prove the entry empty, so 307 keeps its place and the put still
    // succeeds.
    device->SetResult("0BE0,8", HRESULT(0xE0110001));
    EXPECT_EQ(S_OK, Objective(2)->put_Code(20));
    // Entry 6 is empty, so 305 becomes 0, while 306 stays because entry 7 has a name. The old code
    // 12 at the written position and the zeros cause no record query.
    EXPECT_EQ((Strings{"GetStringData 19A0", "GetStringData 0BE0,6", "GetStringData 0BE0,7", "GetStringData 0BE0,8",
                       "SendStringData 11A0,0,20,306,0,0,307"}),
              Calls());

    for (LONG code : {310L, -1L}) {
        EXPECT_EQ(HRESULT(0xE0100519), Objective(1)->put_Code(code));
        EXPECT_TRUE(device->Calls().empty());
    }
}

TEST_F(ObjectiveTest, ZEscapeAndMemorizedFocusAtThePosition)
{
    CComPtr<IObjective> objective = Objective(2);
    // One value per nosepiece position: the second is 1, so position 2 reads as true.
    device->SetReply("1BA0", "0,1,0,0,0,0");
    EnumStatus status = StatusUnknown;
    EXPECT_EQ(S_OK, objective->get_IsZEscape(&status));
    EXPECT_EQ(StatusTrue, status);
    EXPECT_EQ(S_OK, objective->put_IsZEscape(StatusFalse));
    // The write carries all six values, with the one at position 2 now 0.
    EXPECT_EQ("SendStringData 13A0,0,0,0,0,0,0", Calls().back());

    device->SetReply("19AB", "0,1,0,0,0,0");
    EXPECT_EQ(S_OK, objective->get_IsMemorizedFocus(&status));
    EXPECT_EQ(StatusTrue, status);
    // Five values for six positions are an error, although position 2 has one. Code lists are
    // treated differently: there a short list is filled with its last value. The status is true
    // before this call, so the unknown value below shows that a failure overwrites it.
    device->SetReply("19AB", "0,1,0,0,0");
    EXPECT_EQ(HRESULT(0xE01004B5), objective->get_IsMemorizedFocus(&status));
    EXPECT_EQ(StatusUnknown, status);
}

TEST_F(ObjectiveTest, RecordWritesGoToCustomEntriesOnly)
{
    CComPtr<IDbObjective> custom = DbObjective(305);
    BSTR code = SysAllocString(u"PL APO");
    // Code 305 is entry 6, which stands before the bracketed record in both writes.
    EXPECT_EQ(S_OK, custom->SetObjectiveData(code, ObjectiveModelSeries1, ObjectiveTypeOil, 60, 0.15, 1.4, 1,
                                             ObjectiveUsage3, 31, 0.5, 2));
    EXPECT_EQ((Strings{"SendStringData 03E0,6 [PL APO,1,60,2,1,1.40,0]",
                       "SendStringData 03E0,6 [PL APO,1,0.15,2,3,3C,1.40,0.50,2,1,1F,1]"}),
              Calls());

    // The full record goes only after the short one was accepted.
    device->ClearCalls();
    device->SetResult("03E0,6", HRESULT(0xE0110001));
    // The device's 0xE0110001 reaches the caller as 0xE0100001.
    EXPECT_EQ(HRESULT(0xE0100001), custom->SetObjectiveData(code, ModelNone, ObjectiveTypeDry, 10, 1, 0.3, 0,
                                                             ObjectiveUsageNone, 0, 0, 0));
    EXPECT_EQ(1u, device->Calls().size());
    // A scripted result stays in force until it is replaced, so the entry must accept writes again
    // before the later checks.
    device->SetResult("03E0,6", S_OK);
    device->ClearCalls();

    // Code 12 is not a custom entry, so the write is refused with an error of its own.
    EXPECT_EQ(HRESULT(0xE0100515), DbObjective(12)->SetObjectiveData(
                                       code, ModelNone, ObjectiveTypeDry, 10, 1, 0.3, 0, ObjectiveUsageNone, 0, 0, 0));
    // A comma would shift every later field of the record.
    BSTR comma = SysAllocString(u"PL,AN");
    EXPECT_EQ(E_INVALIDARG, custom->SetObjectiveData(comma, ModelNone, ObjectiveTypeDry, 10, 1, 0.3, 0,
                                                     ObjectiveUsageNone, 0, 0, 0));
    EXPECT_EQ(E_INVALIDARG, custom->put_Name(comma));
    ElementData data{0, comma};
    EXPECT_EQ(E_INVALIDARG, custom->put_Data(data));
    // One check covers the four refusals above: none of them reached the device.
    EXPECT_TRUE(device->Calls().empty());
    SysFreeString(comma);

    // put_ObjectiveData writes the same two records.
    ObjectiveData record{};
    // The record only borrows the string, which is freed once at the end of the test.
    record.ProductCode = code;
    record.Magnification = 10;
    EXPECT_EQ(S_OK, custom->put_ObjectiveData(&record));
    // The same magnification appears as 10 in the short record and as A in the full one.
    EXPECT_EQ((Strings{"SendStringData 03E0,6 [PL APO,0,10,0,0,0.00,0]",
                       "SendStringData 03E0,6 [PL APO,0,0.00,0,0,A,0.00,0.00,0,0,0,1]"}),
              Calls());
    EXPECT_EQ(E_POINTER, custom->put_ObjectiveData(nullptr));
    SysFreeString(code);
}

TEST_F(ObjectiveTest, EntryRecordsAndPositions)
{
    CComPtr<IDbObjective> entry = DbObjective(305);
    device->SetReply("0BE0,6", "X,1,0.17,2,3,10,1.40,0.50,2,1,1F");  // eleven fields
    ObjectiveData record{};
    // An old string is put in first, so the null below shows that a record with too few fields
    // clears what the structure held, while the call still returns S_OK.
    record.ProductCode = SysAllocString(u"old");
    EXPECT_EQ(S_OK, entry->get_ObjectiveData(&record));
    EXPECT_EQ(nullptr, record.ProductCode);
    EXPECT_EQ(0, record.Magnification);
    // A failed read leaves the record as it was.
    record.Magnification = 7;
    device->SetResult("0BE0,6", HRESULT(0xE0110001));
    EXPECT_EQ(HRESULT(0xE0100001), entry->get_ObjectiveData(&record));
    EXPECT_EQ(7, record.Magnification);
    // Custom codes past 309 have no record to read.
    device->ClearCalls();
    EXPECT_EQ(S_OK, DbObjective(312)->get_ObjectiveData(&record));
    EXPECT_TRUE(device->Calls().empty());

    // The code stands at positions 2 and 3, and the lower one is reported. A code that is not in
    // the list gives -1 with S_OK, so callers must check the value as well as the result.
    device->SetReply("19A0", "4,305,305,0,0,0");
    LONG position = 0;
    EXPECT_EQ(S_OK, entry->get_Position(&position));
    EXPECT_EQ(2, position);
    EXPECT_EQ(S_OK, DbObjective(9)->get_Position(&position));
    EXPECT_EQ(-1, position);
    device->ClearCalls();
    // Position 7 is past the six of the nosepiece: the put succeeds and sends the list unchanged.
    EXPECT_EQ(S_OK, entry->put_Position(7));
    EXPECT_EQ("SendStringData 11A0,4,305,305,0,0,0", Calls().back());
    // Position 4 receives the code and the entry also stays at 2 and 3, since a put does not
    // vacate its earlier positions.
    EXPECT_EQ(S_OK, entry->put_Position(4));
    EXPECT_EQ("SendStringData 11A0,4,305,305,305,0,0", Calls().back());
    // Without a device the write fails unmapped.
    EXPECT_EQ(HRESULT(0xE00004B9), DbObjective(305, false)->put_Position(1));
}

}  // namespace
}  // namespace kp::testing
