// Mounted element collections held by a test turret, linked to a scripted device with the
// cookie "C1".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/elements/barrier_filters.h"
#include "client/elements/condensers.h"
#include "client/elements/excitation_filters.h"
#include "client/elements/filter_blocks.h"
#include "client/elements/objectives.h"
#include "platform/com/runtime/apartment.h"
#include "tests/client/support/scripted_device.h"

namespace kp::testing {

// Stands in for the object that owns the mounted collections. They are plain members, so they live
// exactly as long as the turret, and items taken from them are to be used while it exists.
class CTestTurret : public CComObjectRootEx<CComMultiThreadModel>, public ISupportErrorInfo {
public:
    BEGIN_COM_MAP(CTestTurret)
        COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_FALSE; }

    // Each collection receives the turret's interface pointer as its owner. The pointer is passed
    // while the turret is still being constructed.
    CComMemberObject<CCondensers> m_condensers{static_cast<ISupportErrorInfo*>(this)};
    CComMemberObject<CBarrierFilters> m_barrierFilters{static_cast<ISupportErrorInfo*>(this)};
    CComMemberObject<CExcitationFilters> m_excitationFilters{static_cast<ISupportErrorInfo*>(this)};
    CComMemberObject<CObjectives> m_objectives{static_cast<ISupportErrorInfo*>(this)};
    CComMemberObject<CFilterBlocks> m_filterBlocks{static_cast<ISupportErrorInfo*>(this)};
};

// Gives every test a fresh device and turret. Items and database entries take the same route: they
// are created, linked to the device by Link, and returned with an empty call log.
class ElementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        device = ScriptedDevice::Make();
        CComObject<CTestTurret>* made = nullptr;
        ASSERT_EQ(S_OK, CComObject<CTestTurret>::CreateInstance(&made));
        // A newly created object has no references; this assignment takes the first one.
        turret = made;
    }
    void TearDown() override
    {
        // These pointers are fixture members and would outlive TearDown, so they are released by
        // hand while COM is still running.
        turret.Release();
        device.Release();
        CoUninitialize();
    }

    // Links `element` to the device with the cookie "C1" (unless `linked` is false), then
    // forgets the calls so far.
    template <class Itf>
    void Link(Itf* element, bool linked = true)
    {
        // The element is null when the item could not be fetched; linking is then skipped and the
        // test fails on the check in the caller.
        if (element && linked) {
            BSTR cookie = SysAllocString(u"C1");
            EXPECT_EQ(S_OK, element->put__LockCookie(cookie));
            SysFreeString(cookie);
            EXPECT_EQ(S_OK, element->put__Device(device));
        }
        // Runs for unlinked elements as well, so each newly fetched element starts with an empty
        // log.
        device->ClearCalls();
    }

    // Item `position` of a collection, linked to the device unless told otherwise.
    template <class Itf, class Coll>
    CComPtr<Itf> Item(Coll& collection, LONG position, bool linked = true)
    {
        CComPtr<Itf> item;
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(S_OK, collection.get_Item(position, &item));
        Link(item.p, linked);
        return item;
    }
    CComPtr<ICondenser> Condenser(LONG position, bool linked = true)
    {
        return Item<ICondenser>(turret->m_condensers, position, linked);
    }
    CComPtr<IBarrierFilter> BarrierFilter(LONG position)
    {
        return Item<IBarrierFilter>(turret->m_barrierFilters, position);
    }

    CComPtr<IObjective> Objective(LONG position) { return Item<IObjective>(turret->m_objectives, position); }
    CComPtr<IFilterBlock> FilterBlock(LONG position) { return Item<IFilterBlock>(turret->m_filterBlocks, position); }

    // Database entry `code` of class T as its list builds it, linked unless told otherwise.
    template <class T, class Itf>
    CComPtr<Itf> Entry(LONG code, bool linked = true)
    {
        CComObject<T>* made = nullptr;
        EXPECT_EQ(S_OK, CComObject<T>::CreateInstance(&made));
        // The code is set directly on the class before the entry is handed out as an interface,
        // since it belongs to the entry and does not come from a turret.
        made->SetIndex(int(code));
        CComPtr<Itf> entry(made);
        Link(entry.p, linked);
        return entry;
    }

    // Every call as "method text [argument]".
    std::vector<std::string> Calls()
    {
        std::vector<std::string> lines;
        for (const DeviceCall& call : device->Calls()) {
            std::string line = call.method + " " + call.text;
            // The argument is left out for GetStringData and where there is none. A rename thus
            // reads "SendStringData 03E2,1 [CND-B]", while a turret write ends after its text.
            if (call.method != "GetStringData" && call.argument != "<null>") line += " [" + call.argument + "]";
            lines.push_back(line);
        }
        return lines;
    }

    CComPtr<ScriptedDevice> device;
    CComPtr<CComObject<CTestTurret>> turret;
};

// A null string gets its own text, so it cannot be mistaken for an empty one in a comparison.
inline std::string Utf8(BSTR text) { return text ? kp::bstr::ToUtf8(text) : "<null>"; }

}  // namespace kp::testing
