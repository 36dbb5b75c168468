// The status pages while a recipe runs, as the device's status path reads them: the recipes take
// each page, and the device keeps of it only the bytes they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/com/atl/com_bstr.h"
#include "server/device/status_texts.h"
#include "server/recipes/recipe_engine.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_notifications.h"
#include "server/transport/usb_device_tables.h"
#include "tests/server/device/scripted_device.h"
#include "tests/server/recipes/recipe_access.h"

namespace {

// A page of a run: the recipe mode, the new page's byte 21 (the kept page's is 0x10), and which
// of its bytes the device keeps.
struct PageRow {
    const char* name;
    int mode;
    BYTE byte21;
    bool keeps21;
    bool keepsZ;
};
void PrintTo(const PageRow& row, std::ostream* out) { *out << row.name; }

class RecipeStatusPages : public ScriptedDeviceTest, public ::testing::WithParamInterface<PageRow> {
protected:
    // A scripted device on USB slot 1, whose status pages the test stores, with the clients'
    // texts in sink_.
    ScriptedDevice& UsbDevice()
    {
        ScriptedDevice& dev = NewScripted();
        dev.BindSlot(1);
        Advise(static_cast<IKavroQxDevice*>(&dev), sink_);
        return dev;
    }
    // The page goes through the device's status path.
    static void Show(ScriptedDevice& dev, const std::vector<BYTE>& page)
    {
        ASSERT_TRUE(qxs::StoreStatusPage(1, page.data()));
        dev._GetStatus();
    }
    // A run of recipe 1 that went out, its trigger point reached (a page then reads nothing more).
    static void StartRun(ScriptedDevice& dev, int mode)
    {
        qxs::RecipeFeature& recipes = Recipes(dev);
        ASSERT_EQ(S_OK, static_cast<IKavroQxDevice*>(&dev)->SendLongData(CComBSTR(""), CComBSTR("RecipeMode"), mode));
        ASSERT_TRUE(qxs::recipe::OnRecipeControlSent(recipes.Context().dev, recipes.State(), "26EA,1"));
        qxs::Packet ready{};
        ready[qxs::kCommandOffset] = 0x26;
        ready[qxs::kPayloadOffset] = 0x01;
        ready[qxs::kPayloadOffset + 1] = 0x0E;
        qxs::HandleRecipeNotification(recipes.Context(), ready, "SendStringData");
        ASSERT_EQ(recipes.State().running, 1);
        ASSERT_EQ(recipes.State().flags & 1, 1);
    }
    std::vector<std::string> TextsBeginning(const std::string& head) const
    {
        std::vector<std::string> found;
        for (const std::string& t : sink_.texts)
            if (t.rfind(head, 0) == 0) found.push_back(t);
        return found;
    }
};

// Outside recipe mode the focus hold's byte 21 (when its status nibble changes) and the Z of bytes
// 40 to 43 reach the kept page; in recipe mode only byte 21. No other byte of the page is kept,
// and the status text shows the kept page with the new byte 21.
TEST_P(RecipeStatusPages, TheKeptPageGetsOnlyTheBytesTheRecipesName)
{
    const PageRow& row = GetParam();
    ScriptedDevice& dev = UsbDevice();
    std::vector<BYTE> before(64, 0x00);
    before[0] = 0x40;
    before[5] = 0x40;  // a recipe runs
    before[21] = 0x10;
    Show(dev, before);
    ASSERT_TRUE(std::equal(before.begin(), before.end(), dev.KeptPage()));
    StartRun(dev, row.mode);

    // Every byte differs from the kept page but the header, the change marks and the run's mark.
    std::vector<BYTE> page(64, 0x33);
    page[0] = 0x40;
    page[2] = 0x00;
    page[5] = 0x40;
    page[21] = row.byte21;
    const BYTE z[4] = {0x00, 0x01, 0xE2, 0x40};  // 123456
    std::copy(z, z + 4, page.begin() + 40);
    Show(dev, page);

    std::vector<BYTE> expected = before;
    if (row.keeps21) expected[21] = page[21];
    if (row.keepsZ) std::copy(page.begin() + 40, page.begin() + 44, expected.begin() + 40);
    EXPECT_EQ(std::vector<BYTE>(dev.KeptPage(), dev.KeptPage() + 64), expected);

    const std::vector<std::string> updates = TextsBeginning("STATUS UPDATE ");
    ASSERT_EQ(updates.size(), row.keeps21 ? 2u : 1u);  // the first page's, and the run's
    if (row.keeps21) {
        std::vector<BYTE> shown = before;
        shown[21] = page[21];
        const std::string hex = qxs::PageHex(shown.data());
        EXPECT_EQ(updates[1].substr(updates[1].size() - hex.size()), hex);
    }
    const std::vector<std::string> fresh = TextsBeginning("RECIPE FRESH ZDRIVE POSITION ");
    ASSERT_EQ(fresh.size(), row.keepsZ ? 1u : 0u);
    if (row.keepsZ) {
        EXPECT_EQ(fresh[0].substr(fresh[0].size() - 8), " 0123456");
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, RecipeStatusPages,
                         ::testing::Values(PageRow{"NewFocusHoldStatusAndZ", 0, 0x51, true, true},
                                           PageRow{"SameFocusHoldStatus", 0, 0x1F, false, true},
                                           PageRow{"RecipeModeNoZ", 1, 0x51, true, false}),
                         [](const ::testing::TestParamInfo<PageRow>& info) { return std::string(info.param.name); });

}  // namespace
