// The device's one exchange as each command path runs it, on a scripted controller: what goes
// out, what is refused, which lines are written in which order.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/errors/error_codes.h"
#include "server/log/log_settings.h"
#include "server/mirror/send_byte_data2.h"
#include "tests/server/device/interpreter_fixture.h"
#include "tests/server/log/log_test_support.h"

namespace {

using qxs::CKavroQxDevice;

// More values than a payload holds.
std::string Overflowing()
{
    std::string text = "16A0";
    for (int i = 0; i < 200; ++i) text += ",1";
    return text;
}

struct Path {
    const char* name;
    std::function<HRESULT(CKavroQxDevice&, InterpreterTest&)> run;
    HRESULT result;
    std::vector<std::string> asked;  // codes the controller got
    std::vector<std::string> lines;  // parts of log lines, in this order
    const char* absent;              // no line holds it
};

void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }

class CommandExchange : public InterpreterTest, public ::testing::WithParamInterface<Path> {
public:
    HRESULT Get(CKavroQxDevice& d, const std::string& command) { return GetString(d, command); }
    HRESULT Query(CKavroQxDevice& d, const std::string& command)
    {
        Text cookie(""), c(command), out;
        return d._GetStringData(cookie, c, &out);
    }
    HRESULT Send(CKavroQxDevice& d, const std::string& command) { return SendString(d, command); }
};

const HRESULT kInvalidArg = HRESULT(QXS_ERROR_INVALIDARG);
const HRESULT kDeviceError3 = HRESULT(0xE01104B7u);  // the scripted controller's error reply

const Path kPaths[] = {
    {"GetStringData", [](CKavroQxDevice& d, InterpreterTest& t) { return static_cast<CommandExchange&>(t).Get(d, "28A0"); },
     S_OK, {"28A0"}, {"GetStringData:: SEND[28A0]", "GetStringData:[28A0] <OK>", "GetResponse[28A0][GetStringData]"},
     nullptr},
    {"GetStringDataOverflowing",
     [](CKavroQxDevice& d, InterpreterTest& t) { return static_cast<CommandExchange&>(t).Get(d, Overflowing()); },
     kInvalidArg, {}, {}, "SEND["},
    {"QueryWritesNoSendLines", [](CKavroQxDevice& d, InterpreterTest& t) { return static_cast<CommandExchange&>(t).Query(d, "28A0"); },
     S_OK, {"28A0"}, {"GetResponse[28A0][_GetStringData]"}, "SEND["},
    // An empty text goes out as a bare header on every path but the direct send.
    {"QueryEmptyGoesOut", [](CKavroQxDevice& d, InterpreterTest& t) { return static_cast<CommandExchange&>(t).Query(d, ""); },
     kDeviceError3, {"0000"}, {}, "SEND["},
    {"DirectSend", [](CKavroQxDevice& d, InterpreterTest&) { return qxs::SendByteData2(d, d, d, d, "0301", "5"); }, S_OK, {"0301"},
     {"SendByteData2:: SEND[0301,5]", "SendByteData2:[0301] <OK>", "GetResponse[0301][SendStringData]"}, nullptr},
    // The direct send's line comes before the encoding: a refused text has one too.
    {"DirectSendEmpty", [](CKavroQxDevice& d, InterpreterTest&) { return qxs::SendByteData2(d, d, d, d, "", ""); }, kInvalidArg, {},
     {"SendByteData2:: SEND[]"}, "SendByteData2:["},
    {"SendStringData", [](CKavroQxDevice& d, InterpreterTest& t) { return static_cast<CommandExchange&>(t).Send(d, "0301,5"); },
     S_OK, {"0301"}, {"SendByteData:: SEND[0301,5]", "SendByteData:[0301] <OK>", "GetResponse[0301][SendStringData]"},
     nullptr},
    {"SendStringDataOverflowing",
     [](CKavroQxDevice& d, InterpreterTest& t) { return static_cast<CommandExchange&>(t).Send(d, Overflowing()); },
     kInvalidArg, {}, {}, "SEND["},
};

TEST_P(CommandExchange, GoesAsThePathAlwaysWent)
{
    const Path& p = GetParam();
    answers_["28A0"] = {};
    answers_["0301"] = {};
    logtest::Folder();
    CKavroQxDevice& d = Scripted();
    qxs::SetLogLevel(1);  // packet lines too
    asked_.clear();
    EXPECT_EQ(p.run(d, *this), p.result);
    EXPECT_EQ(asked_, p.asked);
    EXPECT_EQ(d.QueueCount(), 0);
    d.ClosePort();
    logtest::CloseLogs();
    const std::vector<std::string> lines = logtest::MicroscopeLines();
    size_t at = 0;
    for (const std::string& part : p.lines) {
        while (at < lines.size() && lines[at].find(part) == std::string::npos) ++at;
        EXPECT_LT(at, lines.size()) << "no \"" << part << "\" after the parts before it";
    }
    if (p.absent) {
        EXPECT_TRUE(logtest::Containing(lines, p.absent).empty()) << p.absent;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CommandExchange, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

}  // namespace
