// One table over the drives that move to a number: a position text stamped before the last
// own move changes neither Position nor Value; the next newer one is taken and clears the
// last-command tick. The TIRF mirror follows the same rule with its own command tick.
#include <functional>

#include "client/accessories/piezo_z_drive.h"
#include "client/accessories/tirf.h"
#include "client/accessories/x_drive.h"
#include "client/accessories/z_drive.h"
#include "tests/client/accessories/accessory_fixture.h"

namespace kp::testing {
namespace {

template <class C>
class CExposed : public C {
public:
    using C::m_Position;
    using C::m_Value;
};

struct Shown {
    LONG position, value;
    DWORD tick;
    bool operator==(const Shown&) const = default;
};

class StaleTextTest : public AccessoryTest {
public:
    // Moves the drive at tick 5000, then hands it an older and a newer text for `target`.
    template <class C>
    void Run(const char* format, LONG target)
    {
        CComPtr<CComObject<CExposed<C>>> drive = Make<CExposed<C>>();
        auto shown = [&] {
            return Shown{drive->m_Position.StoredValue().lVal, drive->m_Value.StoredValue().lVal, drive->LastCommandTick()};
        };
        auto status = [&](DWORD tick) {
            char text[128];
            std::snprintf(text, sizeof text, format, int(tick), int(target));
            BSTR bstr = kp::bstr::FromUtf8(text);
            EXPECT_EQ(S_OK, drive->_OnStatusChanged(bstr));
            SysFreeString(bstr);
        };
        clock.now = 5000;
        ASSERT_EQ(S_OK, drive->put__Position(100));
        const Shown before = shown();
        EXPECT_EQ(5000u, before.tick);
        status(4990);
        EXPECT_EQ(before, shown());
        status(5010);
        EXPECT_EQ((Shown{target, target, 0}), shown());
    }
};

TEST_F(StaleTextTest, PositionTextsOlderThanTheLastMoveAreDropped)
{
    struct Row {
        const char* name;
        std::function<void(StaleTextTest*)> run;
    };
    const Row rows[] = {
        {"Z", [](StaleTextTest* t) { t->Run<CZDrive>("DEVICE VALUE: ZDRIVE ZPOSITION %010d %7d", 2222); }},
        {"X", [](StaleTextTest* t) { t->Run<CXDrive>("DEVICE VALUE: XDRIVE POSITION %010d %7d", -2222); }},
        {"piezo", [](StaleTextTest* t) { t->Run<CPiezoZDrive>("DEVICE VALUE: PIEZOZDRIVE POSITION %010d %4d", 333); }},
        {"TIRF", [](StaleTextTest* t) { t->Run<CTIRF>("DEVICE VALUE: TIRF POSITION %010d %7d", 4444); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.run(this);
    }
}

TEST_F(StaleTextTest, MirrorTextOlderThanInsertLeavesTheMirrorIn)
{
    class CMirror : public CTIRF {
    public:
        using CTIRF::m_IsInserted;
    };
    CComPtr<CComObject<CMirror>> tirf = Make<CMirror>();
    clock.now = 5000;
    ASSERT_EQ(S_OK, tirf->Insert());
    const std::pair<const char*, LONG> texts[] = {
        {"DEVICE VALUE: TIRF MIRROR POSITION 0000004990 2", 1},
        {"DEVICE VALUE: TIRF MIRROR POSITION 0000005010 2", 0},
    };
    for (const auto& [text, inserted] : texts) {
        BSTR bstr = kp::bstr::FromUtf8(text);
        EXPECT_EQ(S_OK, tirf->_OnStatusChanged(bstr));
        SysFreeString(bstr);
        EXPECT_EQ(inserted, tirf->m_IsInserted.StoredValue().lVal) << text;
    }
}

}  // namespace
}  // namespace kp::testing
