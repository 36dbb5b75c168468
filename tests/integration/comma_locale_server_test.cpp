// A client application in a comma locale (one that set its user's locale, as GUI programs and
// some scripts do) reads the controller's numbers as one in the C locale: through the library,
// the server and the simulator.
#include <gtest/gtest.h>

#include <vector>

#include "idl/KavroQx.h"
#include "platform/testing/comma_locale.h"
#include "tests/integration/library_server_fixture.h"

namespace {

class CommaLocaleServer : public kp::testing::LibraryServerTest {
protected:
    CommaLocaleServer() : LibraryServerTest({.root = false}) {}
};

std::vector<double> Apertures(IKavroQx* root)
{
    std::vector<double> read;
    CComPtr<INosepiece> nosepiece;
    EXPECT_EQ(S_OK, root->get_Nosepiece(&nosepiece));
    CComPtr<IObjectives> objectives;
    EXPECT_EQ(S_OK, nosepiece->get_Objectives(&objectives));
    LONG count = 0;
    EXPECT_EQ(S_OK, objectives->get_Count(&count));
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<IObjective> objective;
        EXPECT_EQ(S_OK, objectives->get_Item(i, &objective));
        double aperture = -1;
        EXPECT_EQ(S_OK, objective->get_NumericalAperture(&aperture));
        read.push_back(aperture);
    }
    return read;
}

TEST_F(CommaLocaleServer, TheObjectivesApertures)
{
    const kp::testing::CommaLocale comma;
    ASSERT_TRUE(comma.Made()) << comma.Failure();
    ASSERT_EQ(S_OK, MakeRoot(root));
    EXPECT_EQ((std::vector<double>{0.1, 0.3, 0.75, 0.95, 1.42, 1.45}), Apertures(root));
}

}  // namespace
