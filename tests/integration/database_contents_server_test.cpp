// What a client reads from the database object is what the device holds: every item of every
// list reads, the master files' columns land in the properties that name them and agree with the
// simulator's own records, and the component entries of a lent filter block are named.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/integration/installed_masters.h"
#include "tests/integration/library_server_fixture.h"

namespace {

// A null BSTR becomes an empty string, so an absent text and an empty one compare alike. The
// result is a copy: the BSTR stays with the caller, who still has to free it.
std::string Utf8(const BSTR text) { return text ? kp::text::ToUtf8(text) : std::string(); }

// `[section]` of one of the simulator's settings files in the sandbox: record number to value.
std::map<int, std::string> SimulatorRecords(const std::string& file, const std::string& section)
{
    // If the file does not open, the first getline fails and the map comes back empty without an
    // error. The callers notice by asserting that a record exists or by counting what they
    // compared.
    std::ifstream in(kp::testing::Sandbox::InstallBinDir() + "/" + file);
    std::map<int, std::string> records;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // With CRLF line ends getline leaves the '\r' on the line. A header would then never equal
        // "[section]", and each value would end in a stray character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Every header sets the flag anew, so the next section's header ends the collecting. A
            // section that occurs twice is merged, its later records replacing earlier ones of the
            // same number.
            inside = line == "[" + section + "]";
            continue;
        }
        const size_t equals = line.find('=');
        // atoi stops at the '=', so "12=ABC" stores "ABC" under 12. A key that does not start with
        // a number lands on record 0, which the tests leave out because they count from 1. Only
        // the first '=' splits, so the value may hold more of them.
        if (inside && equals != std::string::npos) records[std::atoi(line.c_str())] = line.substr(equals + 1);
    }
    return records;
}

// Splits at the commas and keeps empty fields in the middle but drops an empty last one: "a,,b"
// gives three fields, "a,b," gives two and an empty text none. An index into the result therefore
// needs a look at its size first.
std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t comma; (comma = text.find(',', at)) != std::string::npos; at = comma + 1)
        fields.push_back(text.substr(at, comma - at));
    if (at < text.size()) fields.push_back(text.substr(at));
    return fields;
}

// A run of five dashes anywhere in the name marks an entry as unused; a shorter run such as "---"
// does not.
bool Placeholder(const std::string& name) { return name.empty() || name.find("-----") != std::string::npos; }

// Fixture that puts the database masters in place before it makes the root, then keeps the root's
// database object for the tests. The base class is given .root = false because the root may only
// come after the masters.
class DatabaseContents : public kp::testing::LibraryServerTest {
protected:
    DatabaseContents() : LibraryServerTest({.root = false}) {}
    void SetUp() override
    {
        LibraryServerTest::SetUp();
        // A fatal failure in the base's SetUp only returns from that function, so without this
        // check the set-up would carry on with a fixture that is half made.
        if (HasFatalFailure()) return;
        kp::testing::InstallDatabaseMasters();
        ASSERT_EQ(S_OK, MakeRoot(root));
        ASSERT_EQ(S_OK, root->get_Database(&database));
    }
    void TearDown() override
    {
        // Left to itself the member would let go of the database only in the fixture's destructor,
        // after the base has torn down. TearDown also runs when SetUp failed; releasing an empty
        // CComPtr does nothing.
        database.Release();
        LibraryServerTest::TearDown();
    }

    // A failed call comes back as a marker text in place of the name, so a comparison with an
    // expected name fails and shows which of the two calls went wrong. Callers name both template
    // arguments: Item appears in no parameter, and List cannot be deduced from a CComPtr.
    template <typename List, typename Item>
    static std::string NameOf(List* list, LONG index)
    {
        CComPtr<Item> item;
        if (list->get_Item(index, &item) != S_OK) return "(no item)";
        CComBSTR name;
        if (item->get_Name(&name) != S_OK) return "(no name)";
        return Utf8(name);
    }

    // The names of items 1 to Count of an attribute list.
    template <typename List, typename Item>
    static std::vector<std::string> AttributeNames(List* list)
    {
        LONG count = 0;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one.
        EXPECT_EQ(S_OK, list->get_Count(&count));
        // The blank entry at 0 makes the vector's index equal the list's 1-based index, so an
        // attribute value read from a record can be used as an index directly. The size is
        // therefore Count + 1.
        std::vector<std::string> names{""};
        for (LONG i = 1; i <= count; ++i) names.push_back(NameOf<List, Item>(list, i));
        return names;
    }

    // Every item of an element list: Name, Code and the firmware text read, Code is the index.
    template <typename List, typename Item>
    static void EveryItemReads(List* list, const char* what, LONG expectedCount)
    {
        // An ASSERT in this helper ends the helper alone, not the test that called it. The trace
        // names the list in each failure, and the lists after it are still read.
        SCOPED_TRACE(what);
        LONG count = 0;
        ASSERT_EQ(S_OK, list->get_Count(&count));
        EXPECT_EQ(expectedCount, count);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<Item> item;
            ASSERT_EQ(S_OK, list->get_Item(i, &item)) << i;
            CComBSTR name;
            EXPECT_EQ(S_OK, item->get_Name(&name)) << i;
            // Starts at a value no item can have, so a call that reports S_OK without writing the
            // code still fails the comparison below.
            LONG code = -1;
            EXPECT_EQ(S_OK, item->get_Code(&code)) << i;
            EXPECT_EQ(i, code);
            // Zeroed first, so that after a failed call the name is null, which SysFreeString
            // accepts. The struct does not free its BSTR itself, so the caller does.
            ElementData data{};
            EXPECT_EQ(S_OK, item->get_Data(&data)) << i;
            SysFreeString(data.ElementName);
            // Decided at compile time for each Item: where the interface has no
            // get_SupportFirmVersion the block is dropped, so one helper serves both kinds of
            // list.
            if constexpr (requires(Item* e, BSTR* t) { e->get_SupportFirmVersion(t); }) {
                CComBSTR version;
                EXPECT_EQ(S_OK, item->get_SupportFirmVersion(&version)) << i;
            }
        }
    }

    CComPtr<IDatabase> database;
};

TEST_F(DatabaseContents, EveryItemOfEveryListReads)
{
    CComPtr<IDbCondensers> condensers;
    ASSERT_EQ(S_OK, database->get_Condensers(&condensers));
    EveryItemReads<IDbCondensers, IDbCondenser>(condensers, "condensers", 309);
    CComPtr<IDbExcitationFilters> excitation;
    ASSERT_EQ(S_OK, database->get_ExcitationFilters(&excitation));
    // The excitation and barrier lists are ten longer than the others with a fixed count: 310 to
    // 319 are the entries that components of lent filter blocks take.
    EveryItemReads<IDbExcitationFilters, IDbExcitationFilter>(excitation, "excitation filters", 319);
    CComPtr<IDbBarrierFilters> barrier;
    ASSERT_EQ(S_OK, database->get_BarrierFilters(&barrier));
    EveryItemReads<IDbBarrierFilters, IDbBarrierFilter>(barrier, "barrier filters", 319);
    CComPtr<IDbDichroicMirrors> mirrors;
    ASSERT_EQ(S_OK, database->get_DichroicMirrors(&mirrors));
    LONG mirrorCount = 0;
    ASSERT_EQ(S_OK, mirrors->get_Count(&mirrorCount));
    // The mirror list's own count goes in as the expected one, so what is checked here is that its
    // items read, not how many there are.
    EveryItemReads<IDbDichroicMirrors, IDbDichroicMirror>(mirrors, "dichroic mirrors", mirrorCount);

    CComPtr<IDbObjectives> objectives;
    ASSERT_EQ(S_OK, database->get_Objectives(&objectives));
    EveryItemReads<IDbObjectives, IDbObjective>(objectives, "objectives", 309);
    CComPtr<IDbFilterBlocks> blocks;
    ASSERT_EQ(S_OK, database->get_FilterBlocks(&blocks));
    EveryItemReads<IDbFilterBlocks, IDbFilterBlock>(blocks, "filter blocks", 309);
    // One loop serves both lists, as both were just held to 309 entries. The objective record
    // carries three BSTRs to free; the composition is read as plain codes.
    for (LONG i = 1; i <= 309; ++i) {
        CComPtr<IDbObjective> objective;
        ASSERT_EQ(S_OK, objectives->get_Item(i, &objective));
        ObjectiveData record{};
        EXPECT_EQ(S_OK, objective->get_ObjectiveData(&record)) << i;
        SysFreeString(record.ProductCode);
        SysFreeString(record.Description);
        SysFreeString(record.SupportFirmVersion);
        CComPtr<IDbFilterBlock> block;
        ASSERT_EQ(S_OK, blocks->get_Item(i, &block));
        CompositionData composition{};
        EXPECT_EQ(S_OK, block->get_Composition(&composition)) << i;
    }
}

// An additional filter block mounted lends a custom slot, and its three components take the
// component entries 310 and on: clients read their names there.
TEST_F(DatabaseContents, ComponentEntriesOfALentFilterBlockAreNamed)
{
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(u"11A3,1,30,3,4,5,6")));
    // Confirms that turret position 2 now holds block 30 before the database is asked about it.
    // The mount table keeps naming the block by its own code, 30, not by the slot it was lent.
    ASSERT_EQ("1,30,3,4,5,6", Reply("19A3"));
    CComPtr<IDbFilterBlocks> blocks;
    ASSERT_EQ(S_OK, database->get_FilterBlocks(&blocks));
    CComPtr<IDbFilterBlock> lent;
    ASSERT_EQ(S_OK, blocks->get_Item(300, &lent));
    CComBSTR name;
    ASSERT_EQ(S_OK, lent->get_Name(&name));
    ASSERT_EQ("CY5", Utf8(name));
    CompositionData composition{};
    // The slot gives its components by their catalogue codes, although the same components are
    // also named at entry 310 of each list, as checked at the end.
    ASSERT_EQ(S_OK, lent->get_Composition(&composition));
    // The lent slot reads the composition of the block it holds.
    EXPECT_EQ(25, composition.ExcitationFilterCode);
    EXPECT_EQ(12, composition.DichroicMirrorCode);
    EXPECT_EQ(24, composition.BarrierFilterCode);

    CComPtr<IDbExcitationFilters> excitation;
    ASSERT_EQ(S_OK, database->get_ExcitationFilters(&excitation));
    CComPtr<IDbBarrierFilters> barrier;
    ASSERT_EQ(S_OK, database->get_BarrierFilters(&barrier));
    CComPtr<IDbDichroicMirrors> mirrors;
    ASSERT_EQ(S_OK, database->get_DichroicMirrors(&mirrors));
    // Block 30's own components (excitation 25, mirror 12, barrier 24) under their names.
    EXPECT_EQ("BP620-640", (NameOf<IDbExcitationFilters, IDbExcitationFilter>(excitation, 310)));
    // The extra parentheses are needed: the preprocessor would otherwise take the comma between
    // the template arguments as one between macro arguments.
    EXPECT_EQ("BA660-700", (NameOf<IDbBarrierFilters, IDbBarrierFilter>(barrier, 310)));
    EXPECT_EQ("DM650", (NameOf<IDbDichroicMirrors, IDbDichroicMirror>(mirrors, 310)));
}

// The objective master's columns, each read through the client's property that names it: the
// catalogue entries against the simulator's own records, every entry against the attribute
// lists that name its values.
TEST_F(DatabaseContents, ObjectiveColumnsReadAsTheirProperties)
{
    CComPtr<IDbObjectiveModels> modelList;
    ASSERT_EQ(S_OK, database->get_ObjectiveModels(&modelList));
    CComPtr<IDbObjectiveMagnifications> magnificationList;
    ASSERT_EQ(S_OK, database->get_ObjectiveMagnifications(&magnificationList));
    CComPtr<IDbObjectiveTypes> typeList;
    ASSERT_EQ(S_OK, database->get_ObjectiveTypes(&typeList));
    CComPtr<IDbObjectiveLyras> lyraList;
    ASSERT_EQ(S_OK, database->get_ObjectiveLyras(&lyraList));
    CComPtr<IDbObjectiveUsages> usageList;
    ASSERT_EQ(S_OK, database->get_ObjectiveUsages(&usageList));
    CComPtr<IDbObjectiveWDTypes> wdList;
    ASSERT_EQ(S_OK, database->get_ObjectiveWDTypes(&wdList));
    const auto models = AttributeNames<IDbObjectiveModels, IDbObjectiveModel>(modelList);
    const auto magnifications =
        AttributeNames<IDbObjectiveMagnifications, IDbObjectiveMagnification>(magnificationList);
    const auto types = AttributeNames<IDbObjectiveTypes, IDbObjectiveType>(typeList);
    const auto lyras = AttributeNames<IDbObjectiveLyras, IDbObjectiveLyra>(lyraList);
    const auto usages = AttributeNames<IDbObjectiveUsages, IDbObjectiveUsage>(usageList);
    const auto wdTypes = AttributeNames<IDbObjectiveWDTypes, IDbObjectiveWDType>(wdList);

    // The attribute lists name what the simulator's lists name.
    const struct {
        // The section names do not match the client's words: the simulator's Type section is
        // compared with the client's models, and its Immersion section with the client's types.
        const char* section;
        const std::vector<std::string>* names;
    } lists[] = {{"Type", &models}, {"Magnification", &magnifications}, {"Immersion", &types}, {"Lyra", &lyras}};
    for (const auto& l : lists) {
        const std::map<int, std::string> simulator = SimulatorRecords("QxObjectives.ini", l.section);
        // Runs over the client's names, so each of them needs a simulator record, while a record
        // beyond the client's last one goes unreported. The ASSERT comes first because at() throws
        // on a missing record.
        for (size_t i = 1; i < l.names->size(); ++i) {
            ASSERT_TRUE(simulator.count(int(i))) << l.section << " " << i;
            EXPECT_EQ(simulator.at(int(i)), (*l.names)[i]) << l.section << " " << i;
        }
    }
    // Usages and working distance types are compared with no simulator section, only held to their
    // number; the 1 added is the blank entry at index 0.
    EXPECT_EQ(9u + 1, usages.size());
    EXPECT_EQ(2u + 1, wdTypes.size());

    CComPtr<IDbObjectives> objectives;
    ASSERT_EQ(S_OK, database->get_Objectives(&objectives));
    const std::map<int, std::string> simulator = SimulatorRecords("QxObjectives.ini", "ObjectivesList");
    int catalogue = 0, additional = 0;
    // Stops short of 300, where the custom slots begin.
    for (LONG code = 1; code < 300; ++code) {
        CComPtr<IDbObjective> objective;
        ASSERT_EQ(S_OK, objectives->get_Item(code, &objective));
        ObjectiveData r{};
        ASSERT_EQ(S_OK, objective->get_ObjectiveData(&r)) << code;
        const std::string product = Utf8(r.ProductCode), version = Utf8(r.SupportFirmVersion);
        // Freed as soon as the needed texts are copied, so that neither the skip of unused entries
        // nor a later ASSERT in this pass can leave them behind.
        SysFreeString(r.ProductCode);
        SysFreeString(r.Description);
        SysFreeString(r.SupportFirmVersion);
        if (Placeholder(product)) continue;
        SCOPED_TRACE(product);
        // The magnification's name is the one in the product code; each index names a value of
        // its list.
        ASSERT_GT(r.Magnification, 0);
        // Both bounds are ASSERTs because the value is used as an index next. Zero has to be ruled
        // out as well: the blank name there would leave just "X" to look for, which nearly any
        // product code would satisfy.
        ASSERT_LT(size_t(r.Magnification), magnifications.size());
        // The X ties the match to the end of the number: the name "10" looks for "10X", which
        // "100X" does not contain.
        EXPECT_NE(product.find(magnifications[size_t(r.Magnification)] + "X"), std::string::npos)
            << "magnification " << r.Magnification << " (" << magnifications[size_t(r.Magnification)] << ")";
        EXPECT_GT(int(r.ObjectiveModel), 0);
        EXPECT_LT(size_t(r.ObjectiveModel), models.size());
        EXPECT_GT(int(r.ObjectiveType), 0);
        EXPECT_LT(size_t(r.ObjectiveType), types.size());
        EXPECT_GT(r.IsLyraEnabled, 0);
        EXPECT_LT(size_t(r.IsLyraEnabled), lyras.size());
        // Usage and WDType have no lower check, so 0 passes for them. A negative value turns into
        // a huge size_t and fails.
        EXPECT_LT(size_t(r.Usage), usages.size());
        EXPECT_LT(size_t(r.WDType), wdTypes.size());
        EXPECT_GT(r.NumericalAperture, 0.0);
        // Entries above 165 are held to the other firmware version and leave the loop here, before
        // the comparison with the simulator's records.
        if (code > 165) {
            ++additional;
            EXPECT_EQ("v2.00", version);
            continue;
        }
        ++catalogue;
        EXPECT_EQ("v1.00", version);
        // The simulator's record: name, magnification, model, immersion, focus hold, aperture.
        ASSERT_TRUE(simulator.count(int(code))) << code;
        const std::vector<std::string> own = Fields(simulator.at(int(code)));
        // The aperture is read from own[5], so six fields are needed. A record that ends in a
        // comma with no aperture splits into five and stops here instead of being read past its
        // end.
        ASSERT_GE(own.size(), 6u);
        EXPECT_EQ(own[0], product);
        // The index fields are hexadecimal: "A" is 10 and "10" is 16. Text that is no number gives
        // 0.
        const auto index = [&](size_t field) { return LONG(std::strtol(own[field].c_str(), nullptr, 16)); };
        EXPECT_EQ(index(1), r.Magnification) << "magnification";
        EXPECT_EQ(index(2), LONG(r.ObjectiveModel)) << "model";
        EXPECT_EQ(index(3), LONG(r.ObjectiveType)) << "immersion";
        // The simulator's "no focus hold" is "---" or "None"; the client reads None (1) then.
        EXPECT_EQ(index(4) == 2 ? 2 : 1, r.IsLyraEnabled) << "focus hold";
        // Allows a difference of a few units in the last place instead of asking for identical
        // bits.
        EXPECT_DOUBLE_EQ(std::strtod(own[5].c_str(), nullptr), r.NumericalAperture) << "aperture";
    }
    // Unused entries are skipped without a failure, so if the masters were not read the loop above
    // could pass having checked nothing. The exact totals rule that out.
    EXPECT_EQ(8, catalogue);
    EXPECT_EQ(6, additional);
}

// The filter masters' names against the simulator's catalogues, and each filter block's
// composition naming entries of the filter and mirror lists.
TEST_F(DatabaseContents, FilterColumnsReadAsTheirProperties)
{
    CComPtr<IDbCondensers> condensers;
    ASSERT_EQ(S_OK, database->get_Condensers(&condensers));
    CComPtr<IDbFilterBlocks> blocks;
    ASSERT_EQ(S_OK, database->get_FilterBlocks(&blocks));
    CComPtr<IDbExcitationFilters> excitation;
    ASSERT_EQ(S_OK, database->get_ExcitationFilters(&excitation));
    CComPtr<IDbBarrierFilters> barrier;
    ASSERT_EQ(S_OK, database->get_BarrierFilters(&barrier));
    CComPtr<IDbDichroicMirrors> mirrors;
    ASSERT_EQ(S_OK, database->get_DichroicMirrors(&mirrors));

    // A condenser's and a filter block's name is the code field of the simulator's record, a
    // filter's its whole record.
    const struct {
        // Each row pairs a simulator catalogue with a reader of the client's list. A field of -1
        // stands for the whole record, so a filter name with a comma in it stays in one piece.
        // std::function gives the four lambdas one type, and they refer to the list pointers
        // above, so the table must not outlive them.
        const char* file;
        const char* section;
        int field;
        std::function<std::string(LONG)> name;
    } catalogues[] = {
        {"QxCondenser.ini", "CondenserList", 1,
         [&](LONG i) { return NameOf<IDbCondensers, IDbCondenser>(condensers, i); }},
        {"QxFilterBlock.ini", "FilterBlockList", 1,
         [&](LONG i) { return NameOf<IDbFilterBlocks, IDbFilterBlock>(blocks, i); }},
        {"QxEXfilter.ini", "EXFilterList", -1,
         [&](LONG i) { return NameOf<IDbExcitationFilters, IDbExcitationFilter>(excitation, i); }},
        {"QxBAfilter.ini", "BAFilterList", -1,
         [&](LONG i) { return NameOf<IDbBarrierFilters, IDbBarrierFilter>(barrier, i); }},
    };
    for (const auto& c : catalogues) {
        int compared = 0;
        for (const auto& [record, value] : SimulatorRecords(c.file, c.section)) {
            // Leaves out record 0, where keys without a number end up, and the custom slots from
            // 300 on.
            if (record < 1 || record >= 300) continue;
            const std::string own = c.field < 0 ? value : Fields(value)[size_t(c.field)];
            EXPECT_EQ(own, c.name(record)) << c.file << " " << record;
            ++compared;
        }
        // A missing file or section gives an empty map and a loop that never runs; this makes that
        // a failure.
        EXPECT_GT(compared, 0) << c.file;
    }

    // Every named block's components are named entries, or none at all.
    int composed = 0;
    for (LONG code = 1; code < 300; ++code) {
        const std::string name = NameOf<IDbFilterBlocks, IDbFilterBlock>(blocks, code);
        if (Placeholder(name)) continue;
        CComPtr<IDbFilterBlock> block;
        ASSERT_EQ(S_OK, blocks->get_Item(code, &block));
        CompositionData c{};
        ASSERT_EQ(S_OK, block->get_Composition(&c)) << name;
        // Only a block with all three codes at 0 counts as having no composition. One with a
        // single 0 is still counted and goes through the checks below.
        if (c.ExcitationFilterCode == 0 && c.DichroicMirrorCode == 0 && c.BarrierFilterCode == 0) continue;
        ++composed;
        EXPECT_FALSE(Placeholder(NameOf<IDbExcitationFilters, IDbExcitationFilter>(excitation, c.ExcitationFilterCode)))
            << name << " excitation " << c.ExcitationFilterCode;
        EXPECT_FALSE(Placeholder(NameOf<IDbDichroicMirrors, IDbDichroicMirror>(mirrors, c.DichroicMirrorCode)))
            << name << " mirror " << c.DichroicMirrorCode;
        EXPECT_FALSE(Placeholder(NameOf<IDbBarrierFilters, IDbBarrierFilter>(barrier, c.BarrierFilterCode)))
            << name << " barrier " << c.BarrierFilterCode;
    }
    // A composition that wrongly read as all zeros would be skipped above without a failure; it
    // shows here as a lower count.
    EXPECT_EQ(10, composed);
}

}  // namespace
