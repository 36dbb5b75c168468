// A presets object linked to the scripted device, with helpers to read and plant the raw
// registry values of its stores.
#pragma once

#include <string>
#include <vector>

#include "client/presets/presets.h"
#include "platform/base/bstr.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {

class PresetsTest : public AccessoryTest {
protected:
    void SetUp() override
    {
        AccessoryTest::SetUp();
        presets = Make<CPresets>();
    }
    void TearDown() override
    {
        presets.Release();
        AccessoryTest::TearDown();
    }

    static CComBSTR Name(const std::string& text)
    {
        CComBSTR result;
        result.Attach(kp::bstr::FromUtf8(text));
        return result;
    }
    // The stored bytes of a value; empty when there is none.
    static std::vector<BYTE> Stored(const std::string& key, const std::string& name);
    static void Plant(const std::string& key, const std::string& name, const std::string& text);

    // Saves a mode whose fields are all `fill` except the ones given.
    HRESULT Save(const std::string& name, LONG fill, std::vector<std::pair<int, LONG>> set = {});
    // Reads the 23 fields of a mode.
    HRESULT Read(const std::string& name, LONG (&fields)[23]);

    CComPtr<CComObject<CPresets>> presets;
};

}  // namespace kp::testing
