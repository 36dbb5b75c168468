// The database object over a scripted device: its element lists (counts, items, Add and
// Remove of custom entries), its objective attribute lists and the fan-out of cookie and
// device to their items.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client/elements/database.h"
#include "platform/com/runtime/apartment.h"
#include "tests/client/support/scripted_device.h"

namespace kp::testing {
namespace {

// Checks CDatabase from outside: through its list interfaces, and through the commands and queries
// that reach a scripted device. A test usually calls Link first, which sets cookie and device and
// then empties the call log, so that later counts cover the test's own calls. Replies are stored
// under the exact query text, which is why the small name functions turn a code into the query its
// list sends. Many cases turn on codes 300 to 309, the custom entries that Add may fill and Remove
// may clear.
constexpr HRESULT kNoDevice = HRESULT(0xE01004B9);
// Remove's answer for an index outside 300 to 309.
constexpr HRESULT kNotCustom = HRESULT(0xE0100515);
// Add's answer when all ten custom entries are taken.
constexpr HRESULT kDatabaseFull = HRESULT(0xE0100516);

// Keeps a null string apart from an empty one, which matters where a test expects "".
std::string Utf8(BSTR text) { return text ? kp::bstr::ToUtf8(text) : "<null>"; }

// The custom-entry name query of each element list, formatted for a code.
std::string CondenserName(LONG code) { return "0BE2," + std::to_string(code - 299); }
// Custom slots are numbered from 1 in the query: code 300 asks for slot 300 - 299 = 1 and code 309
// for slot 10.
std::string ExcitationName(LONG code) { return "0BE6," + std::to_string(code - 299); }
std::string BarrierName(LONG code) { return "0BE8," + std::to_string(code - 299); }
std::string FilterBlockName(LONG code) { return "0BE4," + std::to_string(code - 299); }
// Mirrors differ from the other lists: the code goes into the query as it is, so 300 gives
// "DMC,300".
std::string MirrorName(LONG code) { return "DMC," + std::to_string(code); }

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        device = ScriptedDevice::Make();
        CComObject<CDatabase>* made = nullptr;
        ASSERT_EQ(S_OK, CComObject<CDatabase>::CreateInstance(&made));
        database = made;
    }
    void TearDown() override
    {
        // The COM objects are released before CoUninitialize. A test may already have released the
        // database; releasing an empty CComPtr does nothing.
        database.Release();
        device.Release();
        CoUninitialize();
    }
    void Link(const char16_t* cookie = u"C1")
    {
        BSTR text = SysAllocString(cookie);
        EXPECT_EQ(S_OK, database->put__LockCookie(text));
        SysFreeString(text);
        EXPECT_EQ(S_OK, database->put__Device(device));
        // Drops the calls that linking itself may have caused.
        device->ClearCalls();
    }
    // Gives the command texts without their arguments; tests that need the argument or the cookie
    // read CallsOf directly.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> texts;
        for (const DeviceCall& call : device->CallsOf("SendStringData")) texts.push_back(call.text);
        return texts;
    }
    template <class Itf>
    std::string CookieOf(Itf* item)
    {
        BSTR cookie = nullptr;
        EXPECT_EQ(S_OK, item->get__LockCookie(&cookie));
        std::string text = Utf8(cookie);
        SysFreeString(cookie);
        return text;
    }

    // Add through the interface of one of the database's lists, with a record named `name`.
    template <class Itf>
    HRESULT Add(HRESULT (CDatabase::*get)(Itf**), const char16_t* name, LONG* index)
    {
        CComPtr<Itf> list;
        // The raw pointer is needed because CComPtr has no ->* operator.
        EXPECT_EQ(S_OK, (database.p->*get)(&list));
        // The 7 in the record does not choose the entry: the index comes back from Add, for
        // example 302 when 300 and 301 are named.
        ElementData record{7, SysAllocString(name)};
        const HRESULT hr = list->Add(&record, index);
        SysFreeString(record.ElementName);
        return hr;
    }

    CComPtr<ScriptedDevice> device;
    CComPtr<CComObject<CDatabase>> database;
};

TEST_F(DatabaseTest, ElementListsHoldEveryCodeOnce)
{
    EXPECT_EQ(1928, CDatabase::kItemCount);
    CComPtr<IDbCondensers> condensers;
    CComPtr<IDbDichroicMirrors> mirrors;
    ASSERT_EQ(S_OK, database->get_Condensers(&condensers));
    ASSERT_EQ(S_OK, database->get_DichroicMirrors(&mirrors));
    LONG count = 0;
    EXPECT_EQ(S_OK, condensers->get_Count(&count));
    EXPECT_EQ(309, count);
    EXPECT_EQ(S_OK, mirrors->get_Count(&count));
    EXPECT_EQ(319, count);
    // Valid indexes run from 1 to the count, so 0 and 310 are the nearest values on either side.
    for (LONG index : {0, -1, 310}) {
        CComPtr<IDbCondenser> item;
        EXPECT_EQ(E_FAIL, condensers->get_Item(index, &item)) << index;
        EXPECT_EQ(nullptr, item.p);
    }
    CComPtr<IDbDichroicMirror> last;
    EXPECT_EQ(E_FAIL, mirrors->get_Item(320, &last));
    ASSERT_EQ(S_OK, mirrors->get_Item(319, &last));
    LONG code = 0;
    EXPECT_EQ(S_OK, last->get_Code(&code));
    // Index and code are the same number in these lists.
    EXPECT_EQ(319, code);
    EXPECT_EQ(E_POINTER, condensers->get_Count(nullptr));

    // The enumeration hands out codes 1 to N in order.
    CComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, condensers->get__NewEnum(&unknown));
    CComPtr<IEnumVARIANT> items;
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)));
    LONG expected = 1;
    VARIANT v;
    // For a single item the fetched count may be null; the loop ends with the first result other
    // than S_OK.
    while (items->Next(1, &v, nullptr) == S_OK) {
        CComPtr<IDbCondenser> item;
        ASSERT_EQ(S_OK, v.pdispVal->QueryInterface(IID_IDbCondenser, reinterpret_cast<void**>(&item)));
        EXPECT_EQ(S_OK, item->get_Code(&code));
        EXPECT_EQ(expected++, code);
        // Clears the reference held by the variant; item still has its own from QueryInterface.
        VariantClear(&v);
    }
    // Ending at 310 proves that all 309 codes came, which the comparison inside the loop alone
    // would not show.
    EXPECT_EQ(310, expected);

    // Every list and item pointer keeps the database alive.
    CComPtr<IDbCondenser> kept;
    ASSERT_EQ(S_OK, condensers->get_Item(5, &kept));
    condensers.Release();
    mirrors.Release();
    last.Release();
    items.Release();
    unknown.Release();
    // From here kept is the last pointer into the database, and its item must still answer.
    database.Release();
    EXPECT_EQ(S_OK, kept->get_Code(&code));
    EXPECT_EQ(5, code);
}

TEST_F(DatabaseTest, AddNamesTheFirstCustomEntryWithoutAName)
{
    Link();
    device->SetReply(CondenserName(300), "Cust300,1.00");
    device->SetReply(CondenserName(301), "Cust301,1.00");
    // The server keeps an unnamed custom slot as dashes: that entry is free too.
    device->SetReply(CondenserName(302), "-----,v1.00");
    LONG index = 0;
    EXPECT_EQ(S_OK, Add(&CDatabase::get_Condensers, u"Mine", &index));
    EXPECT_EQ(302, index);
    const auto sent = device->CallsOf("SendStringData");
    ASSERT_EQ(1u, sent.size());
    // Slot 3 is code 302, since 302 - 299 = 3. The name travels as the argument, and the cookie is
    // the one given to the database by Link.
    EXPECT_EQ("03E2,3", sent[0].text);
    EXPECT_EQ("Mine", sent[0].argument);
    EXPECT_EQ("C1", sent[0].cookie);
}

TEST_F(DatabaseTest, TwoAddsAtOnceNeverPickTheSameEntry)
{
    Link();
    // A name written is read back; the reads are slow enough for two callers to overlap.
    ScriptedDevice* scripted = device.p;
    device->onCall = [scripted](const DeviceCall& call) {
        // Turns the write "03E2,1" with argument "A" into the reply "A" for "0BE2,1". Thus the
        // second Add finds the entry named, provided its search starts after the first one's
        // write.
        if (call.method == "SendStringData" && call.text.rfind("03E2,", 0) == 0)
            scripted->SetReply("0BE2," + call.text.substr(5), call.argument);
        // Makes each name query take 20 ms, so that without mutual exclusion both threads would
        // find 300 unnamed and choose it.
        if (call.method == "GetStringData" && call.text.rfind("0BE2,", 0) == 0) Sleep(20);
    };
    CComPtr<IDbCondensers> condensers;
    ASSERT_EQ(S_OK, database->get_Condensers(&condensers));
    LONG first = 0, second = 0;
    auto add = [&](LONG* index, const char16_t* name) {
        // COM is initialised per thread, so each thread enters and leaves on its own.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ElementData record{0, SysAllocString(name)};
        EXPECT_EQ(S_OK, condensers->Add(&record, index));
        SysFreeString(record.ElementName);
        CoUninitialize();
    };
    std::thread a(add, &first, u"A");
    std::thread b(add, &second, u"B");
    a.join();
    b.join();
    device->onCall = nullptr;
    EXPECT_NE(first, second);
    // The sum holds whichever thread wins.
    EXPECT_EQ(601, first + second);  // 300 and 301
}

TEST_F(DatabaseTest, TenNamedEntriesFillEveryList)
{
    Link();
    for (LONG code = 300; code <= 309; ++code) {
        // Fills the ten slots of five lists, so any Add that still succeeds has looked beyond 309
        // or misread a name.
        for (const std::string& query :
             {CondenserName(code), ExcitationName(code), BarrierName(code), FilterBlockName(code), MirrorName(code)})
            device->SetReply(query, "Named" + std::to_string(code));
    }
    LONG index = -7;
    EXPECT_EQ(kDatabaseFull, Add(&CDatabase::get_Condensers, u"X", &index));
    EXPECT_EQ(kDatabaseFull, Add(&CDatabase::get_ExcitationFilters, u"X", &index));
    EXPECT_EQ(kDatabaseFull, Add(&CDatabase::get_BarrierFilters, u"X", &index));
    EXPECT_EQ(kDatabaseFull, Add(&CDatabase::get_DichroicMirrors, u"X", &index));
    CComPtr<IDbFilterBlocks> blocks;
    ASSERT_EQ(S_OK, database->get_FilterBlocks(&blocks));
    // Filter blocks take a larger record, the element plus three numbers, so the Add helper above
    // does not fit.
    FilterBlockData block{{0, SysAllocString(u"X")}, {1, 2, 3}};
    EXPECT_EQ(kDatabaseFull, blocks->Add(&block, &index));
    SysFreeString(block.Element.ElementName);
    // A full list leaves the caller's index untouched.
    EXPECT_EQ(-7, index);
    EXPECT_TRUE(Sent().empty());
    // Codes 310 to 319 are never chosen, even when empty.
    for (const DeviceCall& call : device->Calls()) EXPECT_NE(ExcitationName(310), call.text);
}

TEST_F(DatabaseTest, AFailedReadIsNeverTakenAsAFreeEntry)
{
    Link();
    device->SetReply(BarrierName(300), "Cust300");
    // Code 301 cannot be read while 302 has no scripted name. Add has to stop here with the mapped
    // error: treating the failure as an empty name could overwrite an entry that is in use.
    device->SetResult(BarrierName(301), HRESULT(0xE00004B7));
    LONG index = -7;
    EXPECT_EQ(HRESULT(0xE01004B7), Add(&CDatabase::get_BarrierFilters, u"X", &index));
    EXPECT_EQ(-7, index);
    EXPECT_TRUE(Sent().empty());
    // Shows that the search ended at 301 and did not go on to a later slot.
    bool asked302 = false;
    for (const DeviceCall& call : device->Calls()) asked302 |= call.text == BarrierName(302);
    EXPECT_FALSE(asked302);

    // Without a device every read says so; the first entry is taken and the write says so too.
    CComPtr<IDbCondensers> condensers;
    // A list created by itself belongs to no database and so has no device.
    CComObject<CDbCondensers>* alone = nullptr;
    ASSERT_EQ(S_OK, CComObject<CDbCondensers>::CreateInstance(&alone));
    condensers = alone;
    ElementData record{0, SysAllocString(u"X")};
    EXPECT_EQ(kNoDevice, condensers->Add(&record, &index));
    SysFreeString(record.ElementName);
    // The index is already set when the write fails, so a caller must look at the result before
    // relying on it.
    EXPECT_EQ(300, index);
    EXPECT_EQ(E_POINTER, condensers->Add(nullptr, &index));
    EXPECT_EQ(E_POINTER, condensers->Add(&record, nullptr));
}

TEST_F(DatabaseTest, RemoveClearsOnlyCustomEntries)
{
    Link();
    CComPtr<IDbCondensers> condensers;
    CComPtr<IDbDichroicMirrors> mirrors;
    ASSERT_EQ(S_OK, database->get_Condensers(&condensers));
    ASSERT_EQ(S_OK, database->get_DichroicMirrors(&mirrors));
    // 299 and 310 border the custom range on both sides. 319 is a real mirror code but lies beyond
    // the 309 condensers; both lists refuse it alike.
    for (LONG index : {299, 310, 319}) {
        EXPECT_EQ(kNotCustom, condensers->Remove(index)) << index;
        EXPECT_EQ(kNotCustom, mirrors->Remove(index)) << index;
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(S_OK, condensers->Remove(300));
    const auto sent = device->CallsOf("SendStringData");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("03E2,1", sent[0].text);
    // Clearing uses the same command as naming, with a single space for the name.
    EXPECT_EQ(" ", sent[0].argument);
    // The entry reads back as the server's placeholder, so Add takes it again.
    device->SetReply(CondenserName(300), "-----,v1.00");
    LONG index = 0;
    EXPECT_EQ(S_OK, Add(&CDatabase::get_Condensers, u"Again", &index));
    EXPECT_EQ(300, index);
}

TEST_F(DatabaseTest, AttributeNamesAreAskedOncePerDevice)
{
    Link();
    CComPtr<IDbObjectiveMagnifications> magnifications;
    ASSERT_EQ(S_OK, database->get_ObjectiveMagnifications(&magnifications));
    LONG count = 0;
    EXPECT_EQ(S_OK, magnifications->get_Count(&count));
    EXPECT_EQ(15, count);
    CComPtr<IDbObjectiveMagnification> seventh;
    ASSERT_EQ(S_OK, magnifications->get_Item(7, &seventh));
    // The reply contains a comma, and the whole text has to come back as the name.
    device->SetReply("OBJ2,7", "40x,oil");
    for (int round = 0; round < 2; ++round) {
        BSTR name = nullptr;
        EXPECT_EQ(S_OK, seventh->get_Name(&name));
        EXPECT_EQ("40x,oil", Utf8(name));
        SysFreeString(name);
    }
    // Two reads but one query: the first answer was kept in the item.
    EXPECT_EQ(1u, device->CallsOf("GetStringData").size());
    // Setting a device on the item drops the kept name even when it is the same device, so the
    // next read asks again.
    EXPECT_EQ(S_OK, seventh->put__Device(device));
    BSTR name = nullptr;
    EXPECT_EQ(S_OK, seventh->get_Name(&name));
    SysFreeString(name);
    EXPECT_EQ(2u, device->CallsOf("GetStringData").size());

    // The lists' sizes and their query numbers.
    CComPtr<IDbObjectiveTypes> types;
    CComPtr<IDbObjectiveModels> models;
    CComPtr<IDbObjectiveUsages> usages;
    CComPtr<IDbObjectiveWDTypes> wdTypes;
    CComPtr<IDbObjectiveLyras> lyras;
    ASSERT_EQ(S_OK, database->get_ObjectiveTypes(&types));
    ASSERT_EQ(S_OK, database->get_ObjectiveModels(&models));
    ASSERT_EQ(S_OK, database->get_ObjectiveUsages(&usages));
    ASSERT_EQ(S_OK, database->get_ObjectiveWDTypes(&wdTypes));
    ASSERT_EQ(S_OK, database->get_ObjectiveLyras(&lyras));
    const std::pair<IDispatch*, LONG> sizes[] = {{types, 4}, {models, 12}, {usages, 9}, {wdTypes, 2}, {lyras, 2}};
    for (auto [list, size] : sizes) {
        CComVariant result;
        DISPPARAMS none{};
        // Dispatch id 0x1f reads the count in all five lists, which lets one loop handle five
        // different interfaces.
        ASSERT_EQ(S_OK, list->Invoke(0x1f, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
        EXPECT_EQ(size, result.lVal);
    }
    CComPtr<IDbObjectiveType> type;
    EXPECT_EQ(E_FAIL, types->get_Item(5, &type));
    ASSERT_EQ(S_OK, types->get_Item(4, &type));
    CComPtr<IDbObjectiveUsage> usage;
    ASSERT_EQ(S_OK, usages->get_Item(9, &usage));
    CComPtr<IDbObjectiveLyra> lyra;
    ASSERT_EQ(S_OK, lyras->get_Item(2, &lyra));
    device->ClearCalls();
    EXPECT_EQ(S_OK, type->get_Name(&name));
    SysFreeString(name);
    EXPECT_EQ(S_OK, usage->get_Name(&name));
    SysFreeString(name);
    EXPECT_EQ(S_OK, lyra->get_Name(&name));
    SysFreeString(name);
    const auto queries = device->CallsOf("GetStringData");
    ASSERT_EQ(3u, queries.size());
    // The digit after OBJ selects the attribute list and the number after the comma is the item's
    // index, here the last item of each list.
    EXPECT_EQ("OBJ0,4", queries[0].text);
    EXPECT_EQ("OBJ3,9", queries[1].text);
    EXPECT_EQ("OBJ5,2", queries[2].text);
    // An empty answer is not kept: it is asked again.
    EXPECT_EQ(S_OK, lyra->get_Name(&name));
    SysFreeString(name);
    EXPECT_EQ(4u, device->CallsOf("GetStringData").size());

    // Without a device: no query.
    EXPECT_EQ(S_OK, database->put__Device(nullptr));
    // This item had a name from before. Taking the device away from the database reaches it and
    // drops that name, so the call fails instead of answering from memory.
    EXPECT_EQ(kNoDevice, seventh->get_Name(&name));
}

TEST_F(DatabaseTest, ANewCookieReachesElementItemsOnly)
{
    Link();
    BSTR cookie = SysAllocString(u"C2");
    // Link has set C1 already, so this checks a change of cookie, not just the first one.
    EXPECT_EQ(S_OK, database->put__LockCookie(cookie));
    SysFreeString(cookie);
    CComPtr<IDbCondensers> condensers;
    CComPtr<IDbDichroicMirrors> mirrors;
    CComPtr<IDbObjectiveModels> models;
    ASSERT_EQ(S_OK, database->get_Condensers(&condensers));
    ASSERT_EQ(S_OK, database->get_DichroicMirrors(&mirrors));
    ASSERT_EQ(S_OK, database->get_ObjectiveModels(&models));
    CComPtr<IDbCondenser> condenser;
    CComPtr<IDbDichroicMirror> mirror;
    CComPtr<IDbObjectiveModel> model;
    ASSERT_EQ(S_OK, condensers->get_Item(1, &condenser));
    ASSERT_EQ(S_OK, mirrors->get_Item(319, &mirror));
    ASSERT_EQ(S_OK, models->get_Item(12, &model));
    EXPECT_EQ("C2", CookieOf(condenser.p));
    EXPECT_EQ("C2", CookieOf(mirror.p));
    // Attribute items are not given the cookie, and they answer with an empty string, not with
    // null.
    EXPECT_EQ("", CookieOf(model.p));
    // The same cookie and the same device touch no item.
    device->ClearCalls();
    cookie = SysAllocString(u"C2");
    EXPECT_EQ(S_OK, database->put__LockCookie(cookie));
    SysFreeString(cookie);
    EXPECT_EQ(S_OK, database->put__Device(device));
    EXPECT_TRUE(device->Calls().empty());
}

TEST_F(DatabaseTest, PresetCountsComeFromTheServerUnmapped)
{
    LONG count = -7;
    EXPECT_EQ(kNoDevice, database->get_PresetCondensers(&count));
    // The failed call leaves the caller's value alone.
    EXPECT_EQ(-7, count);
    Link();
    EXPECT_EQ(S_OK, database->get_PresetCondensers(&count));
    EXPECT_EQ(10, count);  // nothing scripted: the default stands
    device->SetReply("09E1", "77");
    EXPECT_EQ(S_OK, database->get_PresetObjectives(&count));
    EXPECT_EQ(77, count);
    device->SetResult("FLDM", HRESULT(0xE00004B7));
    // The device's code is returned as it came. Add and the reads behind it would turn the same
    // code into 0xE01004B7.
    EXPECT_EQ(HRESULT(0xE00004B7), database->get_PresetDichroicMirrors(&count));
    EXPECT_EQ(E_POINTER, database->get_PresetFilterBlocks(nullptr));
}

TEST_F(DatabaseTest, ObjectiveEntriesAreFreeWithModelAndTypeZero)
{
    Link();
    CComPtr<IDbObjectives> objectives;
    ASSERT_EQ(S_OK, database->get_Objectives(&objectives));
    LONG count = 0;
    EXPECT_EQ(S_OK, objectives->get_Count(&count));
    EXPECT_EQ(309, count);
    const char* kEmpty = "--------,0,-,-,-,0,0.00,-,0,0,-,v1.00";
    // Makes all ten slots occupied: the second and ninth fields are 1. The next reply for slot 3
    // sets just these two to 0 and keeps a name, so a search by name alone would find no free
    // entry.
    for (int n = 1; n <= 10; ++n) device->SetReply("0BE0," + std::to_string(n), "CUST,1,0.00,0,0,A,0.25,0.00,1,0,0,v1.00");
    // A named entry whose model and type read 0 is free.
    device->SetReply("0BE0,3", "NAMED,0,0.00,0,0,A,0.25,0.00,0,0,0,v1.00");
    // Zero-initialised, so the fields not set below are sent as 0 or 0.00.
    ObjectiveData record{};
    record.ProductCode = SysAllocString(u"NEW40");
    record.ObjectiveModel = EnumObjectiveModel(2);
    record.ObjectiveType = EnumObjectiveType(1);
    record.Magnification = 40;
    LONG index = 0;
    EXPECT_EQ(S_OK, objectives->Add(&record, &index));
    EXPECT_EQ(302, index);
    auto sent = device->CallsOf("SendStringData");
    // Adding an objective takes two writes; the first carries the product code, model 2,
    // magnification 40 and type 1, in that order.
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("03E0,3", sent[0].text);
    EXPECT_EQ("NEW40,2,40,1,0,0.00,0", sent[0].argument);

    // Slot 3 is occupied again, and with it the list is full.
    device->SetReply("0BE0,3", "CUST,1,0.00,0,0,A,0.25,0.00,1,0,0,v1.00");
    device->ClearCalls();
    index = -7;
    EXPECT_EQ(kDatabaseFull, objectives->Add(&record, &index));
    EXPECT_EQ(-7, index);

    // A failed read of 301 ends Add: nothing is written, even with 302 empty.
    device->SetReply("0BE0,3", kEmpty);
    // Slot 2 is code 301, which the search meets before the free 302.
    device->SetResult("0BE0,2", HRESULT(0xE00004B7));
    device->ClearCalls();
    EXPECT_EQ(HRESULT(0xE01004B7), objectives->Add(&record, &index));
    EXPECT_EQ(-7, index);
    EXPECT_TRUE(Sent().empty());
    SysFreeString(record.ProductCode);
    // Although there are 309 objectives, 310 is refused as not custom, like in the other lists,
    // and not as an index out of range.
    EXPECT_EQ(kNotCustom, objectives->Remove(310));
}

}  // namespace
}  // namespace kp::testing
