// A client's live status against the server program and the simulator: the last status page a
// client gets shows where the device stands, however many pages a move made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/testing/sandbox.h"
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

// The first page the server publishes is built from the simulator's replies, the next ones are
// the simulator's own pages: a client that connects first sees the texts of both.
class ConnectPages : public kp::testing::LibraryServerTest {
protected:
    ConnectPages() : LibraryServerTest({.library = false, .root = false}) {}

    // Changes `key=old` to `key=value` in the simulator's command settings, after `after`.
    static void Setting(const std::string& after, const std::string& old, const std::string& value)
    {
        const std::string path = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        std::string settings = text.str();
        const size_t from = settings.find(after);
        ASSERT_NE(std::string::npos, from) << after;
        const size_t at = settings.find(old, from);
        ASSERT_NE(std::string::npos, at) << old;
        settings.replace(at, old.size(), value);
        std::ofstream(path, std::ios::trunc) << settings;
    }
    // The texts whose stand-in is `object` and that contain `key`, in order, from `log`.
    static std::vector<std::string> Texts(const std::vector<std::string>& log, const std::string& object,
                                          const std::string& key)
    {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.rfind(object + "#", 0) == 0 && line.find(key) != std::string::npos)
                out.push_back(line.substr(line.find(key)));
        return out;
    }
};

TEST_F(ConnectPages, TheFirstPagesAgreeOnTheFieldsBothCarry)
{
    // The lamp may be switched from the host, a micrometer is mounted with handle Y.
    Setting("[DiaLampSwitch]", "ChoosingRight=0", "ChoosingRight=1");
    Setting("[Handle]", "MicroMeterHandle=0", "MicroMeterHandle=2");
    Setting("Mirror=1\nMicroMeter=", "MicroMeter=0", "MicroMeter=1");
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IKavroQxDevice> device;
    ASSERT_EQ(S_OK, root->get_Device(&device));
    ASSERT_NE(-1, Query("29AB"));  // the first command opens the port
    // The pages of the simulator carry the controllers, which the replies leave out: once the
    // remote controller shows, the root has decoded a page of the simulator.
    std::vector<std::string> log;
    ASSERT_TRUE(PumpUntil([&] {
        for (std::string& line : TakeLog()) log.push_back(std::move(line));
        return !Texts(log, "RemoteController", "DEVICE VALUE: REMOTE ISMOUNTED 1").empty();
    }, 30000)) << [&] {
        std::string all;
        for (const std::string& line : log) all += line + "\n";
        return all;
    }();
    // A stage move comes back on later pages of the same stream: once its text shows, every
    // page before it has been decoded, and a field a later page took back would show too.
    const LONG x = Query("29AD");
    ASSERT_GE(x, 0);
    const LONG target = x == 12000 ? 13000 : 12000;
    char move[48];
    std::snprintf(move, sizeof move, "21AD,%d,1,1", int(target));
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(kp::text::ToUtf16(move).c_str())));
    ASSERT_TRUE(PumpUntil([&] {
        for (std::string& line : TakeLog()) log.push_back(std::move(line));
        for (const std::string& text : Texts(log, "XDrive", "DEVICE VALUE: XDRIVE POSITION "))
            if (std::strtol(text.c_str() + text.find_last_of(' ') + 1, nullptr, 10) == target) return true;
        return false;
    }, 60000)) << "the stage move's page never came";

    struct Field {
        const char* object;
        const char* key;
        const char* value;  // what every text of the key says
    };
    const Field fields[] = {
        {"DiaLamp", "DEVICE VALUE: DIALAMP ISCONTROLLED ", "1"},
        {"TIRF", "DEVICE VALUE: TIRF CONTROLHANDLE ", "2"},
        {"Lyra", "DEVICE VALUE: LYRA LIMIT STATUS ", nullptr},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.key);
        const std::vector<std::string> texts = Texts(log, f.object, f.key);
        if (f.value) {
            ASSERT_FALSE(texts.empty());
            for (const std::string& text : texts) EXPECT_EQ(std::string(f.key) + f.value, text);
        } else {
            EXPECT_LE(texts.size(), 1u) << texts.back();  // set once, never taken back
        }
    }
}

}  // namespace
