// The focus hold's switch guard through the device object against the simulator: while the
// hold's signal output is on, a switch is refused, joined or apart, also as the first command
// after the port opens.
#include <gtest/gtest.h>

#include <string>

#include "framework/errors/error_codes.h"
#include "tests/server/recipes/recipe_fixture.h"

namespace {

using qxs::CKavroQxDevice;

class FocusHoldSwitch : public RecipeDeviceTest {};

TEST_F(FocusHoldSwitch, IsRefusedWhileTheSignalOutputIsOnAlsoAsTheFirstCommand)
{
    CKavroQxDevice& d = Simulator("V5.10");
    ASSERT_EQ(S_OK, SendString(d, "13B0,1,1,0,0"));
    struct Form {
        const char* command;
        const char* argument;
    };
    for (const bool first : {false, true}) {
        for (const Form form : {Form{"21B0,1,0,0", ""}, Form{"21B0", "1,0,0"}}) {
            const std::string name = std::string(form.command) + "|" + form.argument + (first ? " first" : "");
            if (first) d.ClosePort();
            EXPECT_EQ(QXS_ERROR_INVALIDCMD, SendString(d, form.command, form.argument)) << name;
            LONG output = 0;
            ASSERT_EQ(S_OK, GetLong(d, "STS:01-31", &output)) << name;
            ASSERT_EQ(1, output) << name << ": the controller kept its output across the open";
            std::string state;
            ASSERT_EQ(S_OK, GetString(d, "29B0", &state)) << name;
            EXPECT_EQ("2", state.substr(0, 1)) << name;
        }
    }
}

}  // namespace
