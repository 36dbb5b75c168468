// Optical elements against the server program and the simulator, linked to the root's device:
// a custom condenser entry renamed and read back through the server's database mirror, then
// mounted in a condenser cassette position.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/elements/condensers.h"
#include "client/elements/db_condenser.h"
#include "client/elements/db_excitation_filter.h"
#include "client/elements/db_objective.h"
#include "client/elements/objectives.h"
#include "idl/KavroQx.h"
#include "platform/base/text.h"
#include "tests/integration/library_server_fixture.h"

namespace {

// Both collections are members built with a pointer to this object, so they live exactly as long
// as it does. A test therefore keeps a counted pointer to it for as long as it uses an item taken
// from them.
class CCondenserCassetteStandIn : public CComObjectRootEx<CComMultiThreadModel>, public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CCondenserCassetteStandIn)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_FALSE; }
    // The cast picks the object's one interface base. This initialiser runs while the object is
    // still being constructed.
    CComMemberObject<CCondensers> m_condensers{static_cast<ISupportErrorInfo*>(this)};
    CComMemberObject<CObjectives> m_objectives{static_cast<ISupportErrorInfo*>(this)};
};

// The elements are made here, so the root keeps the sandbox's stand-ins; each test makes it.
class ElementServer : public kp::testing::LibraryServerTest {
protected:
    // With `root` false, SetUp leaves the root pointer empty: Link and Reply work only after the
    // test has called MakeRoot, and changes to the simulator's settings go before that call.
    ElementServer() : LibraryServerTest({.library = false, .root = false}) {}

    // Gives an element the root's own lock cookie and device, so that it talks over the connection
    // the root already has. A failed ASSERT leaves only this function; the calling test runs on.
    template <class I>
    void Link(I* element)
    {
        CComBSTR cookie;
        ASSERT_EQ(S_OK, root->get__LockCookie(&cookie));
        CComPtr<IDevice> device;
        ASSERT_EQ(S_OK, root->get__Device(&device));
        EXPECT_EQ(S_OK, element->put__LockCookie(cookie));
        EXPECT_EQ(S_OK, element->put__Device(device));
    }

    // The name a database entry of class C with this code reads through the server.
    template <class C>
    std::string NameOf(LONG code)
    {
        // This function returns a string, which rules out ASSERT here, so a failed creation is
        // recorded by EXPECT and ends in a name that no case expects.
        CComObject<C>* made = nullptr;
        EXPECT_EQ(S_OK, CComObject<C>::CreateInstance(&made));
        if (!made) return "<none>";
        // CreateInstance hands over an object with no reference counted. This one keeps it alive
        // through Link and get_Name, and the Release below frees it.
        made->AddRef();
        made->SetIndex(code);
        Link(made);
        CComBSTR name;
        EXPECT_EQ(S_OK, made->get_Name(&name));
        made->Release();
        return kp::text::ToUtf8(name);
    }

};

TEST_F(ElementServer, CustomCondenserRenamedMountedAndFound)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComObject<CDbCondenser>* made = nullptr;
    ASSERT_EQ(S_OK, CComObject<CDbCondenser>::CreateInstance(&made));
    // The same 300 runs through the whole test: the entry renamed here, the code mounted later and
    // the number expected in the controller's reply.
    made->SetIndex(300);
    // Takes the first reference at once, so any ASSERT that returns early from here on still frees
    // the entry.
    CComPtr<IDbCondenser> entry(made);
    Link(entry.p);

    CComBSTR name(u"CND-B");
    ASSERT_EQ(S_OK, entry->put_Name(name));
    CComBSTR read;
    ASSERT_EQ(S_OK, entry->get_Name(&read));
    EXPECT_EQ("CND-B", kp::text::ToUtf8(read));

    CComObject<CCondenserCassetteStandIn>* cassette = nullptr;
    ASSERT_EQ(S_OK, CComObject<CCondenserCassetteStandIn>::CreateInstance(&cassette));
    // Declared before `mounted`, so it is destroyed after it: the item goes before the cassette
    // that holds its collection.
    CComPtr<CComObject<CCondenserCassetteStandIn>> holder(cassette);
    CComPtr<ICondenser> mounted;
    ASSERT_EQ(S_OK, cassette->m_condensers.get_Item(2, &mounted));
    Link(mounted.p);
    ASSERT_EQ(S_OK, mounted->put_Code(300));
    const std::string codes = Reply("19A2");
    // The reply lists the codes by position, so position 2 starts after the first comma. In
    // "5,300,7" the comma is at index 1, and atoi reads from "300,7" and stops at the next comma,
    // giving 300.
    const size_t comma = codes.find(',');
    ASSERT_NE(std::string::npos, comma);
    EXPECT_EQ(300, std::atoi(codes.c_str() + comma + 1)) << codes;
    CComBSTR mountedName;
    ASSERT_EQ(S_OK, mounted->get_Name(&mountedName));
    // The rename went through `entry` and this read goes through the mounted condenser, so the two
    // agree only if both reach the same stored record.
    EXPECT_EQ("CND-B", kp::text::ToUtf8(mountedName));
    LONG position = 0;
    // The lookup in reverse: the entry knows its code and has to find the position that code was
    // mounted at.
    EXPECT_EQ(S_OK, entry->get_Position(&position));
    EXPECT_EQ(2, position);
}

// The mounted objective's properties are the fields of the mirror's record line for the code
// at its position (numbers hexadecimal, "-" as 0).
TEST_F(ElementServer, MountedObjectiveReadsTheMirrorsRecordLine)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComObject<CCondenserCassetteStandIn>* nosepiece = nullptr;
    ASSERT_EQ(S_OK, CComObject<CCondenserCassetteStandIn>::CreateInstance(&nosepiece));
    CComPtr<CComObject<CCondenserCassetteStandIn>> holder(nosepiece);
    CComPtr<IObjective> objective;
    LONG code = 0;
    // Stops at the first position with a code above 0 and leaves `objective` on it. If positions 1
    // and 2 read 0 and position 3 reads 4, the loop ends with position 3's objective and code 4.
    for (LONG position = 1; position <= 6 && code <= 0; ++position) {
        // Taking the address needs an empty pointer, so the previous position's object is let go
        // first.
        objective.Release();
        ASSERT_EQ(S_OK, nosepiece->m_objectives.get_Item(position, &objective));
        Link(objective.p);
        ASSERT_EQ(S_OK, objective->get_Code(&code));
    }
    ASSERT_GT(code, 0) << "no objective mounted in the simulator";
    const std::string line = Reply(("09E0," + std::to_string(code)).c_str());
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        // At most 11 commas split the line; whatever follows the eleventh becomes field 11 uncut,
        // even if it holds commas itself. A line with fewer commas gives fewer than 12 fields and
        // fails the check below.
        if (comma == std::string::npos || fields.size() == 11) {
            if (comma != std::string::npos) fields.push_back(line.substr(comma + 1));
            break;
        }
        start = comma + 1;
    }
    ASSERT_EQ(12u, fields.size()) << line;
    // A dash anywhere in the field makes it 0; otherwise "1A" reads as 26.
    auto hex = [&](size_t i) { return fields[i].find('-') != std::string::npos ? 0 : std::strtol(fields[i].c_str(), nullptr, 16); };
    // Decimal, unlike `hex`. A range such as "0.75-1.40" holds a dash and so reads as 0.0 too.
    auto fraction = [&](size_t i) { return fields[i].find('-') != std::string::npos ? 0.0 : std::strtod(fields[i].c_str(), nullptr); };

    CComBSTR text;
    ASSERT_EQ(S_OK, objective->get_ProductCode(&text));
    EXPECT_EQ(fields[0], kp::text::ToUtf8(text));
    text.Empty();
    ASSERT_EQ(S_OK, objective->get_Name(&text));
    EXPECT_EQ(fields[0], kp::text::ToUtf8(text));
    text.Empty();
    ASSERT_EQ(S_OK, objective->get_SupportFirmVersion(&text));
    EXPECT_EQ(fields[11], kp::text::ToUtf8(text));
    EnumObjectiveModel model{};
    EXPECT_EQ(S_OK, objective->get_ObjectiveModel(&model));
    EXPECT_EQ(hex(1), model);
    double value = 0;
    EXPECT_EQ(S_OK, objective->get_WorkingDistance(&value));
    EXPECT_DOUBLE_EQ(fraction(2), value);
    LONG number = 0;
    EXPECT_EQ(S_OK, objective->get_WDType(&number));
    EXPECT_EQ(hex(3), number);
    EnumObjectiveUsage usage{};
    EXPECT_EQ(S_OK, objective->get_Usage(&usage));
    EXPECT_EQ(hex(4), usage);
    EXPECT_EQ(S_OK, objective->get_Magnification(&number));
    EXPECT_EQ(hex(5), number);
    EXPECT_EQ(S_OK, objective->get_NumericalAperture(&value));
    EXPECT_DOUBLE_EQ(fraction(6), value);
    EXPECT_EQ(S_OK, objective->get_minNA(&value));
    EXPECT_DOUBLE_EQ(fraction(7), value);
    EnumObjectiveType type{};
    EXPECT_EQ(S_OK, objective->get_ObjectiveType(&type));
    EXPECT_EQ(hex(8), type);
    EXPECT_EQ(S_OK, objective->get_IsLyraEnabled(&number));
    EXPECT_EQ(hex(9), number);
    EXPECT_EQ(S_OK, objective->get_Identifier(&number));
    EXPECT_EQ(hex(10), number);
}

// Custom entries the simulator holds from its settings files reach the client whole; a text
// longer than the server carries is not kept, so it is never seen cut short.
TEST_F(ElementServer, CustomEntriesTheSimulatorHoldsReachTheClientWhole)
{
    using kp::testing::SetSimulatorSetting;
    // Each pair below sets one text at the longest length carried and one a character longer.
    SetSimulatorSetting("ObjectivesList", "300", "EIGHTCHR,0x01,0x01,0x01,0x00,0.75-1.40,80,10000,20,2000,0,40000,",
                        "QxObjectives.ini");
    SetSimulatorSetting("ObjectivesList", "301", "NINECHARS,0x01,0x01,0x01,0x00,0.75,80,10000,20,2000,0,40000,",
                        "QxObjectives.ini");
    SetSimulatorSetting("CondenserList", "300", "Phase AB,PH-AB,", "QxCondenser.ini");
    SetSimulatorSetting("CondenserList", "301", "Phase CD,PH-CDE,", "QxCondenser.ini");
    SetSimulatorSetting("EXFilterList", "300", "NINECHARS", "QxEXfilter.ini");
    SetSimulatorSetting("EXFilterList", "301", "TENCHARSXX", "QxEXfilter.ini");
    ASSERT_EQ(S_OK, MakeRoot(root));

    // The reads happen while the array is being filled; the loop below only compares. A text that
    // was not kept reads as dashes filling the longest length: 8, 5 and 9 of them.
    struct Case {
        const char* what;
        std::string name;
        const char* expected;
    } cases[] = {
        {"objective of 8", NameOf<CDbObjective>(300), "EIGHTCHR"},
        {"objective of 9", NameOf<CDbObjective>(301), "--------"},
        {"condenser code of 5", NameOf<CDbCondenser>(300), "PH-AB"},
        {"condenser code of 6", NameOf<CDbCondenser>(301), "-----"},
        {"filter of 9", NameOf<CDbExcitationFilter>(300), "NINECHARS"},
        {"filter of 10", NameOf<CDbExcitationFilter>(301), "---------"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.name);
    }
    // The aperture of 9 characters comes through whole as well.
    const std::string record = Reply("0BE0,1");
    // Searching back from position 0 can match only at the start of the record. The commas around
    // the aperture in the next check make a shortened "0.75-1.4" fail.
    EXPECT_EQ(0u, record.rfind("EIGHTCHR,", 0)) << record;
    EXPECT_NE(std::string::npos, record.find(",0.75-1.40,")) << record;
}

}  // namespace
