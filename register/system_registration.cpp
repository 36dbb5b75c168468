/*
 * Runs two child programs in turn and folds their outcomes into one HRESULT. The server program is
 * started by name to register itself; then the client library and the registration tool are looked
 * up as files and the tool is run on the library. ResultOf turns either run into a result and logs
 * each failure it names.
 */
#include "register/system_registration.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/fs/known_folders.h"
#include "platform/service/run_and_wait.h"

namespace kp::qxreg {

namespace {

using kp::proc::RunResult;

const char kServerProgram[] = "KavroQxS.exe";
const char kClientLibrary[] = "libKavroQx.so";
const char kRegistrationTool[] = "regsvr32";

bool IsFile(const std::string& path, bool executable)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as a file.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (!executable || access(path.c_str(), X_OK) == 0);
}

// `fileName` in the helper's folder, then InstallBin; "" when neither holds it.
std::string FindNearHelper(const std::string& helperFolder, const char* fileName, bool executable)
{
    for (const std::string& dir : {helperFolder, kp::fs::InstallBinDir()}) {
        // A relative folder would be resolved against the current directory, so only absolute ones
        // are searched.
        if (dir.empty() || dir[0] != '/') continue;
        std::string path = dir + "/" + fileName;
        if (IsFile(path, executable)) return path;
    }
    return "";
}

HRESULT ResultOf(const RunResult& run, const std::string& what)
{
    switch (run.outcome) {
    case RunResult::Outcome::NotFound:
        kp::debug::Printf("QxReg: %s: not found\n", what.c_str());
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case RunResult::Outcome::NotStarted:
        kp::debug::Printf("QxReg: %s: not started (error %u)\n", what.c_str(), unsigned(run.error));
        return HRESULT_FROM_WIN32(run.error);
    case RunResult::Outcome::Exited:
        if (run.code == 0) return S_OK;
        kp::debug::Printf("QxReg: %s: exit code %d\n", what.c_str(), run.code);
        return SELFREG_E_CLASS;
    case RunResult::Outcome::Signalled:
        kp::debug::Printf("QxReg: %s: ended by signal %d\n", what.c_str(), run.code);
        return SELFREG_E_CLASS;
    }
    // Reached only for an outcome outside the cases above.
    return E_UNEXPECTED;
}

HRESULT RegisterServerProgram()
{
    return ResultOf(kp::proc::RunAndWait(kServerProgram, {"/RegServer"}), "KavroQxS /RegServer");
}

HRESULT RegisterClientLibrary(const std::string& helperFolder)
{
    std::string library = FindNearHelper(helperFolder, kClientLibrary, false);
    std::string tool = FindNearHelper(helperFolder, kRegistrationTool, true);
    // Both must be found before anything is started; if both are missing, the log names the
    // library.
    if (library.empty() || tool.empty()) {
        kp::debug::Printf("QxReg: %s: not found\n", library.empty() ? kClientLibrary : kRegistrationTool);
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    return ResultOf(kp::proc::RunAndWait(tool, {"/s", library}), "regsvr32 /s " + library);
}

}  // namespace

HRESULT RegisterSystem(const std::string& helperFolder)
{
    HRESULT server = RegisterServerProgram();
    HRESULT client = RegisterClientLibrary(helperFolder);
    // The server's failure takes precedence. If the server exits with code 3 and the client
    // succeeds, the result is SELFREG_E_CLASS.
    return FAILED(server) ? server : client;
}

}  // namespace kp::qxreg
