/*
 * Sets up the sandbox in which the server program runs, then observes its servers from outside
 * through /proc, the registry, named objects and their log. Process lookups narrow in steps: a
 * /proc scan by executable, then the sandbox mark in the environment, then the mapped simulator.
 * The waiting helpers poll, with a bound in milliseconds. The sandbox has to be prepared before a
 * server starts, because a child inherits the environment as it is at that moment. StatusSink
 * gathers the texts fired to a client and guards them with its lock.
 */
#include "tests/integration/server_program_support.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/runtime/class_activation.h"
#include "platform/kernel/named_object.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/program_run.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/sandbox_processes.h"
#include "tests/platform/service/service_test_support.h"

namespace kp::testing {

namespace fs = std::filesystem;

void PrepareServerSandbox()
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "20000", 1);
    setenv("XDG_CONFIG_HOME", (Sandbox::Root() + "/config").c_str(), 1);
    // Built on the first call only, though each test's SetUp comes through here; the copies below
    // overwrite for the same reason, as copy_file fails on an existing target.
    static StandInSystemctl* systemctl = new StandInSystemctl(StandInPathFolder());  // immortal
    (void)systemctl;
    const std::string bin = Sandbox::InstallBinDir();
    fs::create_directories(bin);
    fs::copy_file(QX_LIBRARY, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(QX_DEFAULTS_DIR))
        fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
}

int RunServer(const std::vector<std::string>& args) { return RunProgram(KP_SERVER_PROGRAM, args).exitCode; }

std::vector<pid_t> ServerProgramPids()
{
    // The exe links in /proc hold resolved paths, so the program's path must be resolved too
    // before the two are compared as strings.
    const std::string program = fs::canonical(KP_SERVER_PROGRAM).string();
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* e = readdir(proc)) {
        // Entries that are not processes, such as "self", convert to 0 and are skipped.
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0) continue;
        // A process may end during the scan or refuse the read; the error code turns that into a
        // skip instead of an exception.
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/" + std::string(e->d_name) + "/exe", ec);
        if (!ec && exe.string() == program) found.push_back(pid);
    }
    closedir(proc);
    // A task that a server clones (the leak checker's tracer at a sanitizer build's exit)
    // shows the same program and memory, but is no server of its own.
    std::erase_if(found, [&](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The program name stands in parentheses and may itself hold spaces or ")", so fields
        // count from the last one: "12 (a) b) S 7" leaves "S 7", state S and parent 7.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) return false;
        std::istringstream fields(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        return std::find(found.begin(), found.end(), parent) != found.end();
    });
    return found;
}

bool InThisSandbox(pid_t pid)
{
    // The whole NUL-separated item must match, so a sandbox whose root merely begins with this
    // one's is not taken for it.
    const std::string mark = "KAVRO_TEST_SANDBOX=" + Sandbox::Root();
    std::ifstream env("/proc/" + std::to_string(pid) + "/environ");
    for (std::string item; std::getline(env, item, '\0');)
        if (item == mark) return true;
    return false;
}

bool HoldsTheSimulator(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libQxDummy.so") != std::string::npos) return true;
    return false;
}

namespace {

// The sandbox's server processes, the first `max` found.
std::vector<pid_t> SandboxServers(size_t max)
{
    std::vector<pid_t> found;
    for (pid_t pid : ServerProgramPids()) {
        if (!InThisSandbox(pid)) continue;
        found.push_back(pid);
        // Stopping here spares the remaining processes a read of their environment.
        if (found.size() >= max) break;
    }
    return found;
}

std::string NewestLog()
{
    const std::string folder = Sandbox::AppDataDir() + "/Kavro/Shared/Data";
    std::string newest;
    // With the error code, a folder that does not exist yet gives an empty loop and so "".
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Newest means last in string order of the file names; file times are not looked at.
        if (name.rfind("debugQx_", 0) == 0 && name > fs::path(newest).filename().string()) newest = entry.path();
    }
    return newest;
}

}  // namespace

pid_t FindServer()
{
    const std::vector<pid_t> servers = SandboxServers(1);
    return servers.empty() ? 0 : servers.front();
}

std::vector<pid_t> ServersHoldingTheSimulator()
{
    std::vector<pid_t> holding;
    for (pid_t pid : SandboxServers(SIZE_MAX))
        if (HoldsTheSimulator(pid)) holding.push_back(pid);
    return holding;
}

bool Gone(pid_t pid, int ms)
{
    // Counts sleeps, not clock time, so the real wait can exceed `ms`. With `ms` 0 it still looks
    // once, with 20 three times (at 0, 10 and 20).
    for (int waited = 0; waited <= ms; waited += 10) {
        if (!ProcessRuns(pid)) return true;
        Sleep(10);
    }
    return false;
}

bool LetTheServersEnd(int ms)
{
    bool ended = true;
    // The bound applies to each server in turn: two that hang take about twice `ms`.
    for (pid_t server : SandboxServers(SIZE_MAX)) {
        if (Gone(server, ms)) continue;
        kill(server, SIGKILL);
        ended = false;
    }
    return ended;
}

bool KillTheSandboxProcesses(int ms)
{
    for (const uint64_t start = GetTickCount64();; Sleep(10)) {
        // Listed anew each round, so a process that appears after an earlier round's kills is
        // caught by the next.
        const std::vector<std::string> running = SandboxProcesses();
        if (running.empty()) return true;
        if (GetTickCount64() - start > uint64_t(ms)) return false;
        for (const std::string& pid : running) kill(pid_t(std::atoi(pid.c_str())), SIGKILL);
    }
}

bool ServerWatches(pid_t server, const std::string& name)
{
    const std::vector<DWORD> holders = kp::kern::NamedObjectHolders(name.c_str());
    return std::find(holders.begin(), holders.end(), DWORD(server)) != holders.end();
}

bool WaitUntilServerWatches(pid_t server, const std::string& name, int ms)
{
    for (int waited = 0; waited <= ms; waited += 10) {
        if (ServerWatches(server, name)) return true;
        Sleep(10);
    }
    return false;
}

std::string LastLogLine()
{
    std::ifstream in(NewestLog());
    std::string last;
    // Blank lines are passed over, so one at the end does not hide the last real line.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) last = line;
    return last;
}

std::string LogText()
{
    std::ifstream in(NewestLog());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string AppIdValue(const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "AppID\\{45AAE65F-8978-44c2-8B4B-73E776347CDB}", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return "";
    char text[256] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    // A value too long for the buffer fails the query and reads as "", like an absent one or one
    // that is not REG_SZ.
    const LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_SZ ? std::string(text) : "";
}

IKavroQxDevices* ActivateDevices(HRESULT* result)
{
    void* p = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_KavroQxDevices, nullptr, CLSCTX_LOCAL_SERVER, IID_IKavroQxDevices, &p);
    if (result) *result = hr;
    // The caller owns the one reference returned; it is null when activation failed.
    return static_cast<IKavroQxDevices*>(p);
}

bool SubscribeToSlot0(IDispatch* sink, IKavroQxDevice** device, IConnectionPoint** point, DWORD* cookie)
{
    HRESULT hr = E_FAIL;
    IKavroQxDevices* devices = ActivateDevices(&hr);
    if (FAILED(hr) || FAILED(devices->get_Item(0, device))) return false;
    CComQIPtr<IConnectionPointContainer> container(*device);
    // Each step runs only if the one before succeeded; `point` may already be set when Advise
    // fails, so the result decides, not the pointer.
    return container && SUCCEEDED(container->FindConnectionPoint(DIID__IDeviceEvents, point)) &&
           SUCCEEDED((*point)->Advise(sink, cookie));
}

HRESULT StatusSink::GetTypeInfoCount(UINT* n)
{
    *n = 0;
    return S_OK;
}

HRESULT StatusSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*)
{
    if (id != 1 || !params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_MEMBERNOTFOUND;
    const std::string text = kp::bstr::ToUtf8(params->rgvarg[0].bstrVal);
    // The exchange lets just one delivery be held, even if several threads arrive together. It
    // waits before taking the lock, so other texts and Saw go on meanwhile, and the held text is
    // recorded after those that overtook it.
    if (holdFirst.exchange(false)) {
        ChildSay("holding " + text);
        while (!released) Sleep(1);
    }
    std::lock_guard<std::mutex> hold(lock);
    texts.push_back(text);
    return S_OK;
}

bool StatusSink::Saw(const std::string& prefix)
{
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string& t : texts)
        if (t.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace kp::testing
