// The turret collections created on their own from the registered libKavroQx.so by program
// identifier: each holds one element per position, without a device, and its items keep it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "idl/KavroQx.h"
#include "platform/base/text.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/enum_variant.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/prog_id.h"
#include "platform/module/library_loader.h"

namespace {

// Result expected from items that have been given no device.
constexpr HRESULT kNoDevice = HRESULT(0xE01004B9);

// Registers the library and starts COM before each test, so the collections can be created the way
// an outside client would do it, by program identifier. The check then follows one collection from
// creation to its last reference, which makes the order of its steps matter: any pointer still
// held near the end would change the reference count it compares.
class ElementCollectionByProgId : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("KAVRO_TEST_BIN_DIR");
        // A std::string must not be built from a null pointer, so an unset variable falls back to
        // the current directory.
        HMODULE module = LoadLibraryA((std::string(dir ? dir : ".") + "/libKavroQx.so").c_str());
        ASSERT_NE(nullptr, module);
        auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
        ASSERT_TRUE(reg);
        // Registration has to succeed before any test body runs, as the program identifiers are
        // looked up there.
        ASSERT_EQ(S_OK, reg());
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }
    void TearDown() override { CoUninitialize(); }

    // Creates the collection `progId` names and checks what it holds.
    template <class Coll, class Item>
    void ExpectPositions(const char* progId, LONG count, DISPID countId)
    {
        SCOPED_TRACE(progId);
        CLSID clsid = GUID_NULL;
        ASSERT_EQ(S_OK, CLSIDFromProgID(kp::text::ToUtf16(progId).c_str(), &clsid));
        // This is a raw pointer because the check reads the count returned by Release; the single
        // explicit Release further down gives back the reference obtained here.
        Coll* collection = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kp::IidOf<Coll>(),
                                         reinterpret_cast<void**>(&collection)));

        LONG n = 0;
        EXPECT_EQ(S_OK, collection->get_Count(&n));
        EXPECT_EQ(count, n);
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        // The count is read a second time through Invoke, as a late-bound client would. The member
        // number is passed in because it differs between collections: 0x1F for some, 0x1 for
        // others.
        EXPECT_EQ(S_OK, collection->Invoke(countId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                           nullptr));
        EXPECT_EQ(VT_I4, result.vt);
        EXPECT_EQ(count, result.lVal);
        void* noInterface = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_NOINTERFACE, collection->QueryInterface(kp::IidOf<ISupportErrorInfo>(), &noInterface));

        Item* outside = nullptr;
        // Positions start at 1, so with five elements both 0 and 6 must be refused.
        EXPECT_EQ(E_FAIL, collection->get_Item(0, &outside));
        EXPECT_EQ(E_FAIL, collection->get_Item(count + 1, &outside));
        for (LONG i = 1; i <= count; ++i) {
            // Declared inside the loop, so each item is released before the next one is fetched.
            CComPtr<Item> item;
            ASSERT_EQ(S_OK, collection->get_Item(i, &item));
            LONG position = 0, code = 0;
            EXPECT_EQ(S_OK, item->get_Position(&position));
            EXPECT_EQ(i, position);
            // No device until one is given: nothing can be read.
            EXPECT_EQ(kNoDevice, item->get_Code(&code));
            // The failed read still writes its output, replacing the 0 set above with -1.
            EXPECT_EQ(-1, code);
        }

        CComPtr<IUnknown> unknown;
        ASSERT_EQ(S_OK, collection->get__NewEnum(&unknown));
        CComQIPtr<IEnumVARIANT> items(unknown);
        ASSERT_TRUE(items);
        for (LONG i = 1; i <= count; ++i) {
            VARIANT v;
            VariantInit(&v);
            // A null fetched count is allowed by IEnumVARIANT when just one element is requested.
            ASSERT_EQ(S_OK, items->Next(1, &v, nullptr));
            ASSERT_EQ(VT_DISPATCH, v.vt);
            // The smart pointer takes its own reference, and VariantClear below gives back the one
            // held by the variant.
            CComQIPtr<Item> item(v.pdispVal);
            LONG position = 0;
            EXPECT_TRUE(item && item->get_Position(&position) == S_OK && position == i);
            VariantClear(&v);
        }
        // Both pointers would otherwise live until the end of the function, and the count below
        // must not include anything held through the enumerator.
        unknown.Release();
        items.Release();

        // The last item keeps its collection.
        CComPtr<Item> last;
        ASSERT_EQ(S_OK, collection->get_Item(count, &last));
        // One reference remains after this call, the one the item holds. The collection therefore
        // outlives its creator's pointer and goes away once `last` is released.
        EXPECT_EQ(1UL, collection->Release());
        LONG position = 0;
        EXPECT_EQ(S_OK, last->get_Position(&position));
        EXPECT_EQ(count, position);
    }
};

TEST_F(ElementCollectionByProgId, HoldOneElementPerPosition)
{
    // The names alternate between the plain form and the one ending in ".1", so both kinds of
    // program identifier are resolved.
    ExpectPositions<ICondensers, ICondenser>("Kavro.QxScope.Condensers", 5, 0x1F);
    ExpectPositions<IExcitationFilters, IExcitationFilter>("Kavro.QxScope.ExcitationFilters.1", 8, 0x1);
    ExpectPositions<IBarrierFilters, IBarrierFilter>("Kavro.QxScope.BarrierFilters", 8, 0x1);
    ExpectPositions<IObjectives, IObjective>("Kavro.QxScope.Objectives.1", 6, 0x1F);
    ExpectPositions<IFilterBlocks, IFilterBlock>("Kavro.QxScope.FilterBlocks", 6, 0x1F);
}

}  // namespace
