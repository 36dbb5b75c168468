// A client's live status against the server program and the simulator: the last status page a
// client gets shows where the device stands, however many pages a move made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "tests/integration/library_server_fixture.h"

namespace {

// The sandbox's stand-ins as accessories: the root decodes every page the server publishes and
// hands the Z drive a ZPOSITION text whenever bytes 40-43 change.
class StatusCurrency : public kp::testing::LibraryServerTest {
protected:
    StatusCurrency() : LibraryServerTest({.library = false}) {}

    // The Z position of the last page the root decoded (bytes 40-43), as its text to the Z
    // drive gives it; `seen` stays false while no such text came.
    void GatherZ(bool& seen, LONG& z)
    {
        for (const std::string& line : TakeLog()) {
            const size_t at = line.find("DEVICE VALUE: ZDRIVE ZPOSITION ");
            if (line.rfind("ZDrive#", 0) != 0 || at == std::string::npos) continue;
            seen = true;
            z = LONG(std::strtol(line.c_str() + line.find_last_of(' ') + 1, nullptr, 10));
        }
    }
};

TEST_F(StatusCurrency, AfterAZMoveTheLastStatusPageShowsWhereZStands)
{
    CComPtr<IKavroQxDevice> device;
    ASSERT_EQ(S_OK, root->get_Device(&device));  // the root is bound and decodes the pages
    bool seen = false;
    LONG z = 0;
    PumpUntil([&] {
        GatherZ(seen, z);
        return seen;
    });
    const LONG from = Query("29AB");
    ASSERT_GE(from, 0);
    // A long move, away from wherever the simulator remembered Z.
    const LONG target = from >= 100000 ? 20000 : 300000;
    char move[48];
    std::snprintf(move, sizeof move, "21AB,%d,1,1", int(target));
    CComBSTR command(kp::text::ToUtf16(move).c_str());
    ASSERT_EQ(S_OK, root->SendData(command));
    ASSERT_TRUE(PumpUntil(
        [&] {
            GatherZ(seen, z);
            return Query("29AB") == target;
        },
        60000))
        << Query("29AB");
    // The move has ended: the pages it left reach the client, the last one showing Z there.
    const bool current = PumpUntil(
        [&] {
            GatherZ(seen, z);
            return seen && z == target;
        },
        30000);
    EXPECT_TRUE(current) << "Z stands at " << target << ", the last page the client got shows " << z;
}

}  // namespace
