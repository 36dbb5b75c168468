#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base/debug.h"
#include "platform/base/descriptor_io.h"
#include "platform/base/environment.h"
#include "platform/base/errors.h"
#include "platform/registry/hive_text.h"

namespace kp::registry {

namespace {

const char* const kFileNames[kHiveCount] = {"classes.hive", "user.hive", "machine.hive"};

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtimeNs = 0;
    off_t size = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const struct stat& st)
{
    return Stamp{st.st_dev, st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, st.st_size};
}

struct HiveState {
    std::mutex lock;
    std::string path;      // the file the cache belongs to
    bool valid = false;    // cache matches `stamp` (or the file's absence)
    bool present = false;  // the file existed
    Stamp stamp;
    // Keeps the cached file's inode alive so its number cannot come back with another file.
    int pinFd = -1;
    Key root;
    bool bad = false;  // the file could not be parsed
    ParseError parseError;
    bool unsynced = false;  // written by this process since the last fsync
    // While a write batch runs: the hive's lock, held from the batch's first change of it to
    // the batch's end; while held, the cache holds changes the file does not yet.
    int batchLockFd = -1;
};

std::atomic<int> g_batchDepth{0};

HiveState& State(HiveId hive)
{
    static auto* states = new HiveState[kHiveCount];
    return states[static_cast<int>(hive)];
}

std::string RegistryDir()
{
    if (auto v = EnvText("KAVRO_REGISTRY_DIR"); !v.empty()) return v;
    if (auto v = EnvText("XDG_CONFIG_HOME"); !v.empty()) return v + "/kavro/registry";
    if (auto v = EnvText("HOME"); !v.empty()) return v + "/.config/kavro/registry";
    return "";
}

int Close(int fd)
{
    return fd >= 0 ? close(fd) : 0;
}

int OpenRetry(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do fd = open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int FlockRetry(int fd, int op)
{
    int rc;
    do rc = flock(fd, op);
    while (rc < 0 && errno == EINTR);
    return rc;
}

// Creates the folder and its missing parents, 0700.
LONG MakeDirs(const std::string& dir)
{
    if (dir.empty()) return ERROR_PATH_NOT_FOUND;
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos < dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0700) < 0 && errno != EEXIST) return LONG(kp::Win32FromErrno(errno));
    }
    struct stat st;
    if (stat(dir.c_str(), &st) < 0) return LONG(kp::Win32FromErrno(errno));
    return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : LONG(ERROR_PATH_NOT_FOUND);
}

class FileLock {
public:
    FileLock() = default;
    explicit FileLock(int fd) : fd_(fd) {}
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { Close(fd_); }
    // Hands the locked descriptor over (the lock stays held).
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // The error of opening or locking, or ERROR_SUCCESS.
    LONG Take(const std::string& path, int op)
    {
        fd_ = OpenRetry(path.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd_ < 0 || FlockRetry(fd_, op) < 0) return LONG(kp::Win32FromErrno(errno));
        return ERROR_SUCCESS;
    }

private:
    int fd_ = -1;
};



void ForgetCache(HiveState& s)
{
    Close(s.pinFd);
    s.pinFd = -1;
    s.valid = false;
    s.present = false;
    s.bad = false;
    s.root = Key{};
}

LONG ReportBad(const HiveState& s)
{
    kp::debug::Printf("registry: cannot read %s, line %d: %s\n", s.path.c_str(), s.parseError.line,
                      s.parseError.reason.c_str());
    return ERROR_BADDB;
}

// Brings the cache in line with the file at `path`.
LONG Refresh(HiveState& s, const std::string& path)
{
    if (s.path != path) {
        ForgetCache(s);
        s.path = path;
    }
    struct stat st;
    if (stat(path.c_str(), &st) < 0) {
        if (errno != ENOENT) return LONG(kp::Win32FromErrno(errno));
        if (!s.valid || s.present) {
            ForgetCache(s);
            s.valid = true;
        }
        return ERROR_SUCCESS;
    }
    if (s.valid && s.present && s.stamp == StampOf(st)) return s.bad ? ReportBad(s) : ERROR_SUCCESS;

    ForgetCache(s);
    int fd = OpenRetry(path.c_str(), O_RDONLY);
    if (fd < 0) return LONG(kp::Win32FromErrno(errno));
    std::string text;
    LONG rc = fstat(fd, &st) < 0 ? LONG(kp::Win32FromErrno(errno)) : LONG(kp::Win32FromErrno(kp::ReadAll(fd, text)));
    if (rc != ERROR_SUCCESS) {
        Close(fd);
        return rc;
    }
    s.pinFd = fd;
    s.stamp = StampOf(st);
    s.valid = true;
    s.present = true;
    if (!ParseHive(text, s.root, s.parseError)) {
        s.root = Key{};
        s.bad = true;
        return ReportBad(s);
    }
    return ERROR_SUCCESS;
}

std::atomic<void (*)()> g_beforeRename{nullptr};

LONG WriteFile(HiveState& s, const std::string& path)
{
    std::string text = FormatHive(s.root);
    std::string tmp = path + ".tmp";
    int fd = OpenRetry(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return LONG(kp::Win32FromErrno(errno));
    LONG rc = LONG(kp::Win32FromErrno(kp::WriteAll(fd, text.data(), text.size())));
    struct stat st;
    if (rc == ERROR_SUCCESS && fstat(fd, &st) < 0) rc = LONG(kp::Win32FromErrno(errno));
    if (rc == ERROR_SUCCESS)
        if (void (*hook)() = g_beforeRename.load(std::memory_order_acquire)) hook();
    if (rc == ERROR_SUCCESS && rename(tmp.c_str(), path.c_str()) < 0) rc = LONG(kp::Win32FromErrno(errno));
    if (rc != ERROR_SUCCESS) {
        Close(fd);
        unlink(tmp.c_str());
        return rc;
    }
    Close(s.pinFd);
    s.pinFd = fd;
    s.stamp = StampOf(st);
    s.present = true;
    s.unsynced = true;
    return ERROR_SUCCESS;
}

}  // namespace

void SetBeforeRenameHook(void (*hook)()) { g_beforeRename.store(hook, std::memory_order_release); }

LONG HiveStore::Read(HiveId hive, const std::function<LONG(Key& root)>& read)
{
    HiveState& s = State(hive);
    std::lock_guard<std::mutex> guard(s.lock);
    std::string dir = RegistryDir();
    std::string path = dir + "/" + kFileNames[static_cast<int>(hive)];
    struct stat st;
    if (dir.empty() || stat(dir.c_str(), &st) < 0) {
        // No store yet: every key is missing.
        ForgetCache(s);
        s.path.clear();
        return read(s.root);
    }
    // The lock only orders readers after a writer's rename; a folder we may not write to is
    // still readable without it, since the hive is only ever replaced whole.
    // A batch of this process holds the lock already; a second one would wait for it.
    FileLock fileLock;
    if (s.batchLockFd < 0) fileLock.Take(path + ".lock", LOCK_SH);
    LONG rc = Refresh(s, path);
    return rc != ERROR_SUCCESS ? rc : read(s.root);
}

LONG HiveStore::Write(HiveId hive, const std::function<LONG(Key& root, bool& changed)>& change)
{
    HiveState& s = State(hive);
    std::lock_guard<std::mutex> guard(s.lock);
    std::string dir = RegistryDir();
    if (LONG rc = MakeDirs(dir); rc != ERROR_SUCCESS) return rc;
    std::string path = dir + "/" + kFileNames[static_cast<int>(hive)];
    FileLock fileLock;
    if (s.batchLockFd < 0) {
        if (LONG rc = fileLock.Take(path + ".lock", LOCK_EX); rc != ERROR_SUCCESS) return rc;
    }
    if (LONG rc = Refresh(s, path); rc != ERROR_SUCCESS) return rc;
    bool changed = false;
    LONG rc = change(s.root, changed);
    if (rc != ERROR_SUCCESS || !changed) return rc;
    if (s.batchLockFd >= 0 || g_batchDepth.load() > 0) {
        // Kept in the cache under the held lock; the batch's end writes the file once.
        if (s.batchLockFd < 0) s.batchLockFd = fileLock.Release();
        return ERROR_SUCCESS;
    }
    rc = WriteFile(s, path);
    // The cache now holds a change the file does not: read the file again next time.
    if (rc != ERROR_SUCCESS) ForgetCache(s);
    return rc;
}

namespace {

LONG SyncLocked(HiveState& s)
{
    // The batch's end writes the changes and makes them durable.
    if (!s.unsynced || s.batchLockFd >= 0) return ERROR_SUCCESS;
    std::string dir = s.path.substr(0, s.path.rfind('/'));
    LONG rc = ERROR_SUCCESS;
    for (const std::string& p : {s.path, dir}) {
        int fd = OpenRetry(p.c_str(), O_RDONLY);
        if (fd < 0 || fsync(fd) < 0) rc = LONG(kp::Win32FromErrno(errno));
        Close(fd);
        if (rc != ERROR_SUCCESS) return rc;
    }
    s.unsynced = false;
    return ERROR_SUCCESS;
}

}  // namespace

LONG HiveStore::Sync(HiveId hive)
{
    HiveState& s = State(hive);
    std::lock_guard<std::mutex> guard(s.lock);
    return SyncLocked(s);
}

WriteBatch::WriteBatch() { g_batchDepth.fetch_add(1); }

WriteBatch::~WriteBatch() { End(); }

LONG WriteBatch::End()
{
    if (ended_) return ERROR_SUCCESS;
    ended_ = true;
    if (g_batchDepth.fetch_sub(1) != 1) return ERROR_SUCCESS;
    LONG first = ERROR_SUCCESS;
    for (int i = 0; i < kHiveCount; ++i) {
        HiveState& s = State(HiveId(i));
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.batchLockFd < 0) continue;
        FileLock held(s.batchLockFd);
        s.batchLockFd = -1;
        LONG rc = WriteFile(s, s.path);
        if (rc == ERROR_SUCCESS) rc = SyncLocked(s);
        else ForgetCache(s);
        if (first == ERROR_SUCCESS) first = rc;
    }
    return first;
}

}  // namespace kp::registry
