// What the tests of the server program share: the program and the simulator planted in the
// sandbox, a stand-in service manager, registration, finding the running server and its log.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "idl/KavroQxS.h"
#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/com/runtime/ocidl.h"
#include "platform/com/runtime/single_interface_object.h"

namespace kp::testing {

// Sandboxed call bounds, the service manager's folder, a systemctl that only records, and the
// simulator with its ini files in the install folder.
void PrepareServerSandbox();
// Runs the server program with `args` to its end; its exit status.
int RunServer(const std::vector<std::string>& args);
// The pid of this sandbox's running server program, 0 when none runs.
pid_t FindServer();
// Every running server program of this sandbox that has the simulator mapped: it opened
// slot 0, and the simulator stays until the process ends.
std::vector<pid_t> ServersHoldingTheSimulator();
// The processes that run the server program, of any sandbox. Looks at no process's memory.
std::vector<pid_t> ServerProgramPids();
// Whether `pid` was started in this sandbox; reads its environment (under its memory-map lock).
bool InThisSandbox(pid_t pid);
// Whether `pid` has the simulator mapped; reads its maps (under its memory-map lock).
bool HoldsTheSimulator(pid_t pid);
// Whether the server's client watch has opened the liveness mutex `name`: the server then holds
// it (the watch holds one mutex at a time, the first listed whose client has not released it).
bool ServerWatches(pid_t server, const std::string& name);
// Waits until it does; the bound is a watchdog.
bool WaitUntilServerWatches(pid_t server, const std::string& name, int ms = 30000);
// The newest microscope log's text ("" when there is none).
std::string LogText();
// Whether `pid` ends within `ms`. A zombie has ended: who adopted an orphaned server may reap it
// seconds later.
bool Gone(pid_t pid, int ms = 20000);
// After a test's clients have let go: waits for the sandbox's servers to end on their own, so
// what a server reports at its end (a leak) is written, and kills one that is still there
// after `ms`. False when one had to be killed.
bool LetTheServersEnd(int ms = 20000);
// After a test killed its clients: kills every process of the sandbox (a server a killed client
// started, perhaps not yet showing as the server program) until none runs, for `ms` at most.
// False when one still runs.
bool KillTheSandboxProcesses(int ms = 30000);
// The last line of the newest microscope log ("" when there is none).
std::string LastLogLine();
// A value under HKCR\AppID\{server AppID}; "" when absent.
std::string AppIdValue(const char* name);

IKavroQxDevices* ActivateDevices(HRESULT* result = nullptr);
// For a client process: slot 0's device of a new collection, with `sink` advised on its status
// texts (the collection is kept for the process's life). False when a step failed.
bool SubscribeToSlot0(IDispatch* sink, IKavroQxDevice** device, IConnectionPoint** point, DWORD* cookie);

// A sink of _IDeviceEvents (agile: it runs on whichever thread delivers).
class StatusSink final : public kp::com::OwnedSingleInterfaceObject<IDispatch, IAgileObject> {
public:
    StatusSink() : OwnedSingleInterfaceObject(0) {}
    bool AnswersAlso(REFIID iid) const override { return iid == DIID__IDeviceEvents; }
    HRESULT GetTypeInfoCount(UINT* n) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;
    bool Saw(const std::string& prefix);

    // In a child process: the first text is announced as "holding <text>" and held until
    // `released` is set.
    std::atomic<bool> holdFirst{false};
    std::atomic<bool> released{false};
    std::mutex lock;
    std::vector<std::string> texts;
};

}  // namespace kp::testing
