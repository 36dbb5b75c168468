// The root against the server program and the simulator, handing out the library's own
// accessory classes (libKavroQx's classes replace the stand-ins the root tests register) or,
// where a suite asks, the stand-ins; and the helpers of the client processes such suites start.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "idl/KavroQx.h"
#include "platform/base/text.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/client/root/root_fakes.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/server_program_support.h"

namespace kp::testing {

// A result as the child processes report it: "0x" and eight hex digits.
inline std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}

// Dispatches this thread's messages for `ms` (at least one round), for a client process that
// has no fixture.
inline void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(2);
    } while (GetTickCount() - start < ms);
}

// Gives `key` of `[section]` in one of the simulator's settings files a new value; for a test that
// makes its root (and so starts the simulator) afterwards.
inline void SetSimulatorSetting(const std::string& section, const std::string& key, const std::string& value,
                                const std::string& file = "QxCommand.ini")
{
    const std::string path = Sandbox::InstallBinDir() + "/" + file;
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::string settings = text.str();
    const size_t header = settings.find("[" + section + "]");
    ASSERT_NE(std::string::npos, header) << section;
    const size_t at = settings.find("\n" + key + "=", header);
    ASSERT_NE(std::string::npos, at) << key;
    const size_t end = settings.find('\n', at + 1);
    settings.replace(at + 1, end - at - 1, key + "=" + value);
    std::ofstream(path, std::ios::trunc) << settings;
}

class LibraryServerTest : public RootTest {
protected:
    // What a suite starts with: the library's classes (or the sandbox's stand-ins), and a root
    // made before each test (suites that change the simulator's settings first make their own).
    struct Start {
        bool library = true;
        bool root = true;
    };
    LibraryServerTest() = default;
    explicit LibraryServerTest(Start start) : start_(start) {}

    void SetUp() override
    {
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        PrepareServerSandbox();
        RootTest::SetUp();
        if (start_.library) {
            ASSERT_EQ(S_OK, RegisterBuiltLibrary("libKavroQx.so"));
        }
        ASSERT_EQ(0, RunServer({"-RegServer"}));
        if (start_.root) {
            ASSERT_EQ(S_OK, MakeRoot(root));
        }
    }
    void TearDown() override
    {
        root.Release();
        RootTest::TearDown();
        EXPECT_TRUE(LetTheServersEnd()) << "the server did not end after its clients let go";
    }

    // A controller query through the root, read as a number (-1 without a reply).
    LONG Query(const char* text)
    {
        CComBSTR reply = RootReply(text);
        return reply ? LONG(std::strtol(kp::text::ToUtf8(reply).c_str(), nullptr, 10)) : -1;
    }
    // The same query's whole reply text.
    std::string Reply(const char* text)
    {
        CComBSTR reply = RootReply(text);
        return reply ? kp::text::ToUtf8(reply) : std::string();
    }

    // Says `line` to a child client and reads its answer.
    static std::string Ask(Child& child, const std::string& line)
    {
        child.Say(line);
        std::string answer;
        EXPECT_TRUE(child.ReadLine(answer, 20000)) << line;
        return answer;
    }

    CComPtr<IKavroQx> root;

private:
    CComBSTR RootReply(const char* text)
    {
        CComBSTR query(kp::text::ToUtf16(text).c_str());
        CComBSTR reply;
        EXPECT_EQ(S_OK, root->GetData(query, &reply));
        return reply;
    }

    Start start_;
};

}  // namespace kp::testing
