// The library's database object and turrets, handed out by the root, against the server
// program and the simulator.
#include <cstdlib>
#include <string>

#include "platform/testing/sandbox.h"
#include "tests/integration/installed_masters.h"
#include "tests/integration/library_server_fixture.h"

namespace {

using DatabaseServer = kp::testing::LibraryServerTest;

// Custom entries are numbered from 300, and Add takes the lowest free one. Here the Adds give 300
// and 301, Remove(300) frees the first, and the last Add gives 300 again rather than 302.
TEST_F(DatabaseServer, CustomCondenserAddedReadBackAndRemoved)
{
    CComPtr<IDatabase> database;
    ASSERT_EQ(S_OK, root->get_Database(&database));
    // A second get_Database must hand out the same object, so the raw pointers are compared.
    CComPtr<IDatabase> again;
    ASSERT_EQ(S_OK, root->get_Database(&again));
    EXPECT_EQ(database.p, again.p);

    CComPtr<IDbCondensers> condensers;
    ASSERT_EQ(S_OK, database->get_Condensers(&condensers));
    // Names within the five characters a condenser's record keeps: the table's change mark
    // makes the library read the table back from the controller at any moment.
    ElementData record{0, SysAllocString(u"CND-A")};
    LONG index = 0;
    EXPECT_EQ(S_OK, condensers->Add(&record, &index));
    // The string in the record stays the caller's across Add, so each one is freed here before the
    // field is given the next.
    SysFreeString(record.ElementName);
    EXPECT_EQ(300, index);
    CComPtr<IDbCondenser> entry;
    ASSERT_EQ(S_OK, condensers->get_Item(index, &entry));
    CComBSTR name;
    ASSERT_EQ(S_OK, entry->get_Name(&name));
    EXPECT_EQ("CND-A", kp::text::ToUtf8(name));

    // The next Add skips the named entry; Remove empties it again.
    record.ElementName = SysAllocString(u"CND-B");
    EXPECT_EQ(S_OK, condensers->Add(&record, &index));
    SysFreeString(record.ElementName);
    EXPECT_EQ(301, index);
    EXPECT_EQ(S_OK, condensers->Remove(300));
    // The getter overwrites the pointer without freeing what it held, so the first name has to be
    // released before its address is passed again.
    name.Empty();
    // The entry object was fetched before the Remove and still answers for index 300: it reads the
    // emptied record, whose name is five dashes, instead of failing.
    ASSERT_EQ(S_OK, entry->get_Name(&name));
    EXPECT_EQ("-----", kp::text::ToUtf8(name));
    // Nothing was added at 310, so removing it is refused with this code. The Add that follows
    // shows that the refusal leaves the table usable.
    EXPECT_EQ(HRESULT(0xE0100515), condensers->Remove(310));
    record.ElementName = SysAllocString(u"CND-C");
    EXPECT_EQ(S_OK, condensers->Add(&record, &index));
    SysFreeString(record.ElementName);
    EXPECT_EQ(300, index);

    LONG count = 0;
    EXPECT_EQ(S_OK, database->get_PresetCondensers(&count));
    EXPECT_GT(count, 0);
}

// The server with the database files an installation ships.
class InstalledDatabaseServer : public kp::testing::LibraryServerTest {
protected:
    // The base fixture is told not to make the root, because the database files and the
    // simulator's version must be in place first.
    InstalledDatabaseServer() : LibraryServerTest({.root = false}) {}
    void SetUp() override
    {
        LibraryServerTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so its failure has
        // to be checked before going on.
        if (HasFatalFailure()) return;
        kp::testing::InstallDatabaseMasters();
        // A controller older than V5.10 ("0801"), whose filters count the files' entries too.
        kp::testing::SetSimulatorSetting("Version", "0", "V5.00,0x0000,ABA,");
        ASSERT_EQ(S_OK, MakeRoot(root));
    }
};

TEST_F(InstalledDatabaseServer, PresetCountsAddTheEntriesOfTheShippedDatabaseFiles)
{
    // The shipped files hold 6 objectives and 4 of each filter kind beyond the controller's own
    // catalogue; the simulator's firmware is older than V5.10, so the filters count them too.
    CComPtr<IDatabase> database;
    ASSERT_EQ(S_OK, root->get_Database(&database));
    // Each row pairs a count getter with the command that asks the controller for its own count,
    // and with the number of entries the files add. For example, if 09E5 answers 10,
    // get_PresetFilterBlocks must give 14, while the condenser count must equal the answer to
    // 09E3.
    const struct {
        HRESULT (IDatabase::*get)(LONG*);
        const char* query;
        LONG added;
    } rows[] = {{&IDatabase::get_PresetObjectives, "09E1", 6},
                {&IDatabase::get_PresetCondensers, "09E3", 0},
                {&IDatabase::get_PresetFilterBlocks, "09E5", 4},
                {&IDatabase::get_PresetExcitationFilters, "09E7", 4},
                {&IDatabase::get_PresetBarrierFilters, "09E9", 4}};
    for (const auto& r : rows) {
        const LONG own = Query(r.query);  // the controller's count, as the simulator answers it
        ASSERT_GT(own, 0) << r.query;
        // Since own is above zero, a getter that leaves the count untouched at -1 can't match.
        LONG count = -1;
        EXPECT_EQ(S_OK, ((*database).*r.get)(&count)) << r.query;
        EXPECT_EQ(own + r.added, count) << r.query;
    }
}

TEST_F(DatabaseServer, AttributeNamesComeFromTheServersTables)
{
    CComPtr<IDatabase> database;
    ASSERT_EQ(S_OK, root->get_Database(&database));
    CComPtr<IDbObjectiveTypes> types;
    ASSERT_EQ(S_OK, database->get_ObjectiveTypes(&types));
    CComPtr<IDbObjectiveType> first;
    ASSERT_EQ(S_OK, types->get_Item(1, &first));
    CComBSTR name;
    ASSERT_EQ(S_OK, first->get_Name(&name));
    // The expected name is asked of the server at run time, so the test holds no copy of the
    // table's text.
    EXPECT_EQ(Reply("OBJ0,1"), kp::text::ToUtf8(name));
}

TEST_F(DatabaseServer, TurretsFindTheirUnitsAndMove)
{
    CComPtr<ICondenserCassette> cassette;
    ASSERT_EQ(S_OK, root->get_CondenserCassette(&cassette));
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, cassette->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);
    EXPECT_EQ(S_OK, cassette->put__Position(2));
    // atoi reads the leading number of the reply and ignores whatever follows it.
    EXPECT_EQ(2, std::atoi(Reply("29A2").c_str())) << Reply("29A2");

    CComPtr<IBarrierFilterWheel> barrier;
    ASSERT_EQ(S_OK, root->get_BarrierFilterWheel(&barrier));
    CComPtr<IExcitationFilterWheel> excitation;
    ASSERT_EQ(S_OK, root->get_ExcitationFilterWheel(&excitation));
    CComPtr<ILightPathDrive> lightPath;
    ASSERT_EQ(S_OK, root->get_LightPathDrive(&lightPath));
    // The casts give the three pointers one common type for the list. They are borrowed: the
    // CComPtrs above keep the objects alive through the loop.
    for (IScopeAccessory* turret : {static_cast<IScopeAccessory*>(barrier.p), static_cast<IScopeAccessory*>(excitation.p),
                                    static_cast<IScopeAccessory*>(lightPath.p)}) {
        mounted = StatusUnknown;
        const HRESULT hr = turret->get__IsMounted(&mounted);
        // Either result is accepted, but the getter must write the flag in both cases, which the
        // reset to StatusUnknown lets the next check see.
        EXPECT_TRUE(hr == S_OK || hr == HRESULT(0xE01004B5)) << std::hex << hr;
        EXPECT_NE(StatusUnknown, mounted);
    }
    EnumLightPath kind = LightPathUnknown;
    EXPECT_EQ(S_OK, lightPath->ReadLightPathPort(1, &kind));
}

TEST_F(DatabaseServer, NosepieceFindsA0AndMovesTheSimulator)
{
    CComPtr<INosepiece> nosepiece;
    ASSERT_EQ(S_OK, root->get_Nosepiece(&nosepiece));
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, nosepiece->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);
    VARIANT three;
    // VARIANT has no constructor, so the type tag must be set along with the value. A VT_I4 owns
    // nothing and needs no VariantClear.
    three.vt = VT_I4;
    three.lVal = 3;
    EXPECT_EQ(S_OK, nosepiece->put_Position(three));
    EXPECT_EQ(3, std::atoi(Reply("29A0").c_str())) << Reply("29A0");
    // The moving and arrival texts reach the nosepiece through the root's thread.
    EXPECT_TRUE(PumpUntil(
        [&] {
            LONG position = 0;
            return nosepiece->get__Position(&position) == S_OK && position == 3;
        },
        5000));
    // Texts still on their way get another 300 ms to arrive; none of them may move the position
    // away from 3.
    Pump(300);
    LONG position = 0;
    EXPECT_EQ(S_OK, nosepiece->get__Position(&position));
    EXPECT_EQ(3, position);
}

TEST_F(DatabaseServer, CustomObjectiveAddedAndReadBack)
{
    CComPtr<IDatabase> database;
    ASSERT_EQ(S_OK, root->get_Database(&database));
    CComPtr<IDbObjectives> objectives;
    ASSERT_EQ(S_OK, database->get_Objectives(&objectives));
    // Zeroing the record leaves the strings that are not set below as null instead of stray
    // pointers.
    ObjectiveData record{};
    record.ProductCode = SysAllocString(u"CUST10");
    record.ObjectiveModel = EnumObjectiveModel(1);
    record.ObjectiveType = EnumObjectiveType(1);
    record.Magnification = 10;
    LONG index = 0;
    EXPECT_EQ(S_OK, objectives->Add(&record, &index));
    SysFreeString(record.ProductCode);
    EXPECT_EQ(300, index);

    CComPtr<IDbObjective> entry;
    ASSERT_EQ(S_OK, objectives->get_Item(300, &entry));
    ObjectiveData read{};
    ASSERT_EQ(S_OK, entry->get_ObjectiveData(&read));
    // A null product code becomes an empty string, so the comparison fails cleanly instead of
    // converting null.
    EXPECT_EQ("CUST10", read.ProductCode ? kp::text::ToUtf8(read.ProductCode) : std::string());
    EXPECT_EQ(1, int(read.ObjectiveModel));
    EXPECT_EQ(1, int(read.ObjectiveType));
    EXPECT_EQ(10, read.Magnification);
    // The strings filled in by get_ObjectiveData belong to the caller. SysFreeString accepts null,
    // so fields left empty need no check.
    SysFreeString(read.ProductCode);
    SysFreeString(read.Description);
    SysFreeString(read.SupportFirmVersion);
}

}  // namespace
