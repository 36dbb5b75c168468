// The load at connect against the simulator: copies, stamp, local answers, reconnects and a new
// program version.
#include <filesystem>

#include "platform/fs/profile.h"
#include "platform/registry/registry.h"
#include "tests/server/mirror/mirror_fixture.h"

namespace fs = std::filesystem;
using qxs::mirror::DatabaseTables;

namespace {

DatabaseTables Snapshot(qxs::mirror::DatabaseMirror& m) { return m.Tables(); }

bool SameTables(DatabaseTables& a, DatabaseTables& b)
{
    for (int t = 0; t < qxs::mirror::kTableCount; ++t)
        for (int s = 0; s < qxs::mirror::Layout(t).slots; ++s)
            if (a.At(t, s) != b.At(t, s)) {
                ADD_FAILURE() << t << ":" << s << " [" << a.At(t, s) << "] [" << b.At(t, s) << "]";
                return false;
            }
    return true;
}

}  // namespace

TEST_F(MirrorTest, FirstConnectCreatesCopiesAndAnswersLocally)
{
    Connect();
    EXPECT_EQ(Lines(UserDir() + "Initialize.txt"), std::vector<std::string>{"Version1.2.0.7"});
    for (int t = 0; t < qxs::mirror::kTableCount; ++t)
        EXPECT_TRUE(fs::exists(UserDir() + qxs::mirror::Layout(t).file)) << t;

    std::string reply;
    // Entry 170 carries the Lyra mask 1: with no Lyra unit its digit is 1.
    ASSERT_EQ(S_OK, Get("09E0,170", &reply));
    EXPECT_EQ(reply, "LWD20XP,6,-,-,-,5,0.45,-,1,1,-,v2.00");
    ASSERT_EQ(S_OK, Get("09E0,3", &reply));
    EXPECT_EQ(reply, "PLA20X,5,-,-,-,4,0.75,-,1,2,-,v1.00");
    EXPECT_TRUE(SentSinceLastCall().empty());

    // Outside the local ranges the simulator answers.
    Get("09E0,300");
    Get("0BE0,11");
    Get("OBJ0,5");
    EXPECT_EQ(SentSinceLastCall(), (std::vector<std::string>{"09E0,300", "0BE0,11", "OBJ0,5"}));

    ASSERT_EQ(S_OK, Get("OBJ0,4", &reply));
    EXPECT_EQ(reply, "Sil");
    ASSERT_EQ(S_OK, Get("FLDM", &reply));
    EXPECT_EQ(reply, "13");
    ASSERT_EQ(S_OK, Get("FLC,30", &reply));
    EXPECT_EQ(reply, "30:25,12,24");
    ASSERT_EQ(S_OK, Get("0BE0,1", &reply));
    EXPECT_EQ(reply, "--------,0,-,-,-,0,0.00,-,0,0,-,v1.00");

    auto first = Snapshot(Mirror());
    ASSERT_EQ(1, Reconnect());
    auto second = Snapshot(Mirror());
    EXPECT_TRUE(SameTables(first, second));
}
