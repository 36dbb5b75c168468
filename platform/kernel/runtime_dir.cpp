/*
 * Picks the runtime directory from the environment or the built-in roots, then creates it and
 * checks it before anyone gets its path. Nothing is cached, so each call reads the environment and
 * repeats the checks. An empty string is the failure result throughout.
 */
#include "platform/kernel/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/base/debug.h"
#include "platform/base/environment.h"
#include "platform/base/errors.h"

namespace kp::kern {

namespace {

// Creates `path` 0700 when missing and accepts it only when it is safe to keep our objects in.
bool EnsurePrivateDir(const std::string& path)
{
    // mkdir makes only the last component, so the parent must exist. An existing entry of whatever
    // type goes on to the checks below.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    struct stat st;
    // lstat does not follow a symlink, so a link to a good directory is refused as well.
    if (lstat(path.c_str(), &st) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // Any group or other bit is enough to refuse: 0750 & 077 leaves 050. The mode is reported, not
    // repaired.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        debug::Printf("kavro: refusing runtime directory %s (not a private directory of this user)\n",
                      path.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

struct Roots {
    std::mutex mutex;
    std::string userRuntime = "/run/user";
    std::string temp = "/tmp";
};

Roots& TheRoots()
{
    static Roots* r = new Roots;  // immortal
    return *r;
}

// The session manager's per-user folder, when it is there and private to us.
bool UsableUserRuntime(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0777) == 0700;
}

}  // namespace

void SetRuntimeRoots(const std::string& userRuntimeRoot, const std::string& tempRoot)
{
    Roots& r = TheRoots();
    std::lock_guard lock(r.mutex);
    r.userRuntime = userRuntimeRoot;
    r.temp = tempRoot;
}

std::string RuntimeDir()
{
    // The first source that is set decides; if its directory is refused, no other is tried. This
    // variable is used as it stands, without "/kavro" added. With neither variable set, uid 1000
    // gets /run/user/1000/kavro or /tmp/kavro-1000.
    std::string dir = EnvText("KAVRO_RUNTIME_DIR");
    if (dir.empty()) {
        if (auto xdg = EnvText("XDG_RUNTIME_DIR"); !xdg.empty()) {
            dir = xdg + "/kavro";
        } else {
            Roots& r = TheRoots();
            std::lock_guard lock(r.mutex);
            std::string uid = std::to_string(geteuid());
            std::string user = r.userRuntime + "/" + uid;
            dir = UsableUserRuntime(user) ? user + "/kavro" : r.temp + "/kavro-" + uid;
        }
    }
    return EnsurePrivateDir(dir) ? dir : std::string();
}

std::string RuntimeSubdir(const char* name)
{
    std::string rt = RuntimeDir();
    if (rt.empty()) return rt;
    std::string dir = rt + "/" + name;
    return EnsurePrivateDir(dir) ? dir : std::string();
}

}  // namespace kp::kern
