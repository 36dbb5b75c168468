#include "platform/fs/profile_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/debug.h"
#include "platform/base/descriptor_io.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/fs/ini_document.h"
#include "platform/fs/path.h"
#include "platform/fs/replacement_file.h"

namespace kp::profile::store {

namespace {

// What identifies one version of a file: every write replaces the inode.
struct Version {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    off_t size = -1;
    bool operator==(const Version&) const = default;
};

Version VersionOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
}

struct Entry {
    Version version;
    // A file changed again within the clock tick of its last change keeps its time stamp, so a
    // version whose time is the current tick is confirmed by its content at the next use.
    bool settled = false;
    std::string content;
    Document doc;
};

bool Settled(const Version& v)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return v.mtimeSec < now.tv_sec || (v.mtimeSec == now.tv_sec && v.mtimeNsec < now.tv_nsec);
}

struct Cache {
    std::mutex lock;
    std::unordered_map<std::string, Entry> files;
};

Cache& TheCache()
{
    static Cache* c = new Cache;
    return *c;
}

struct Op {
    std::string section, key, value;
};

// This thread's deferred writes, per file in the order the files were first written.
struct Pending {
    int depth = 0;
    std::vector<std::pair<std::string, std::vector<Op>>> files;
};
thread_local Pending t_pending;

DWORD Fail(DWORD code)
{
    SetLastError(code);
    return code;
}

DWORD CodeOf(int err) { return err == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32FromErrno(err); }


void Report(const std::string& file, const Document& doc)
{
    if (doc.Binary())
        kp::debug::Printf("ini file %s is not text (it holds zero bytes): reads give the defaults, "
                          "writes are refused\n", file.c_str());
    else if (doc.OddLines() > 0)
        kp::debug::Printf("ini file %s: %zu line(s) neither section, key nor comment (first: line %zu); "
                          "ignored by reads, kept by writes\n", file.c_str(), doc.OddLines(), doc.FirstOddLine());
}

// The parsed file read through `fd` (whose stat is `st`), from the cache when it is current.
// Cache lock held.
DWORD LoadFd(const std::string& file, int fd, const struct stat& st, Entry*& out)
{
    auto& files = TheCache().files;
    Version v = VersionOf(st);
    auto it = files.find(file);
    if (it != files.end() && it->second.version == v && it->second.settled) {
        out = &it->second;
        return 0;
    }
    if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    std::string content;
    if (lseek(fd, 0, SEEK_SET) < 0) return Fail(CodeOf(errno));
    if (int err = kp::ReadAll(fd, content)) return Fail(CodeOf(err));
    bool existed = it != files.end();
    Entry& e = files[file];
    bool same = existed && e.version == v && e.content == content;
    e.version = v;
    e.settled = Settled(v);
    if (!same) {
        e.doc = Document::Parse(content);
        e.content = std::move(content);
        Report(file, e.doc);
    }
    out = &e;
    return 0;
}

// The parsed file, or a Win32 code (ERROR_FILE_NOT_FOUND when it is missing). Cache lock held.
DWORD Load(const std::string& file, Entry*& out)
{
    auto& files = TheCache().files;
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        files.erase(file);
        return Fail(CodeOf(errno));
    }
    auto it = files.find(file);
    if (it != files.end() && it->second.version == VersionOf(st) && it->second.settled) {
        out = &it->second;
        return 0;
    }
    int fd;
    do fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(CodeOf(errno));
    DWORD rc = fstat(fd, &st) == 0 ? LoadFd(file, fd, st, out) : Fail(CodeOf(errno));
    close(fd);
    return rc;
}

// The file may be replaced by us: a regular file that is not read-only and that we may write.
DWORD CheckWritable(const std::string& file, const struct stat& st)
{
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR) || access(file.c_str(), W_OK) != 0)
        return Fail(ERROR_ACCESS_DENIED);
    return 0;
}

// Writes `doc` as the new version of `file` (mode `mode`; noReplace when it must not exist yet)
// and records it in the cache. Cache lock held.
DWORD Replace(const std::string& file, Document doc, const mode_t* mode, bool noReplace, bool sync)
{
    auto& files = TheCache().files;
    files.erase(file);
    fs::ReplacementFile out;
    std::string content = doc.Serialize();
    if (DWORD rc = out.Open(file)) return rc;
    if (DWORD rc = out.Write(content)) return rc;
    if (mode)
        if (DWORD rc = out.SetMode(*mode)) return rc;
    if (sync)
        if (DWORD rc = out.Sync()) return rc;
    struct stat st;
    if (fstat(out.Fd(), &st) != 0) return Fail(CodeOf(errno));
    if (DWORD rc = out.Commit(noReplace)) return rc;
    Version v = VersionOf(st);
    files[file] = Entry{v, Settled(v), std::move(content), std::move(doc)};
    return 0;
}

// Writers of one folder take turns on the folder: a file's own lock is lost whenever another
// writer replaces the file, and under a steady stream of writes one writer could lose it every
// time and give up. Without the folder's lock (a folder we may not read) the file's still holds.
class FolderTurn {
public:
    explicit FolderTurn(const std::string& file)
    {
        const std::string parent = path::Parent(file);
        do fd_ = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderTurn()
    {
        if (fd_ >= 0) close(fd_);
    }
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;

private:
    int fd_ = -1;
};

// Applies `ops` to the file under its lock and replaces it once. Cache lock held.
DWORD Apply(const std::string& file, const std::vector<Op>& ops, bool sync)
{
    FolderTurn turn(file);
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd;
        do fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno != ENOENT) return Fail(CodeOf(errno));
            Document doc;
            for (const auto& op : ops) doc.Set(op.section, op.key, op.value);
            DWORD rc = Replace(file, std::move(doc), nullptr, true, sync);
            if (rc == ERROR_FILE_EXISTS) continue;  // created meanwhile by another writer: merge into it
            if (rc == ERROR_FILE_NOT_FOUND) return Fail(ERROR_PATH_NOT_FOUND);
            return rc;
        }
        struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closer{fd};
        while (flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) return Fail(CodeOf(errno));
        struct stat locked, now;
        if (fstat(fd, &locked) != 0) return Fail(CodeOf(errno));
        if (stat(file.c_str(), &now) != 0 || now.st_ino != locked.st_ino || now.st_dev != locked.st_dev)
            continue;  // replaced while we waited for the lock: lock the new version
        if (DWORD rc = CheckWritable(file, locked)) return rc;
        Entry* e = nullptr;
        if (DWORD rc = LoadFd(file, fd, locked, e)) return rc;
        if (e->doc.Binary()) {
            kp::debug::Printf("ini file %s is not text: write refused, file kept\n", file.c_str());
            return Fail(ERROR_INVALID_DATA);
        }
        Document doc = e->doc;
        bool changed = false;
        for (const auto& op : ops) changed |= doc.Set(op.section, op.key, op.value);
        if (!changed) return 0;
        mode_t mode = locked.st_mode & 07777;
        return Replace(file, std::move(doc), &mode, false, sync);
    }
    return Fail(ERROR_SHARING_VIOLATION);
}

// What can be known now about a deferred write to `file`. Cache lock held.
DWORD Precheck(const std::string& file)
{
    struct stat st;
    if (stat(file.c_str(), &st) == 0) {
        if (DWORD rc = CheckWritable(file, st)) return rc;
        Entry* e = nullptr;
        if (DWORD rc = Load(file, e)) return rc;
        if (e->doc.Binary()) return Fail(ERROR_INVALID_DATA);
        return 0;
    }
    if (errno != ENOENT) return Fail(CodeOf(errno));
    std::string parent = path::Parent(file);
    const char* dir = parent.empty() ? "." : parent.c_str();
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    if (access(dir, W_OK) != 0) return Fail(ERROR_ACCESS_DENIED);
    return 0;
}

std::vector<Op>* PendingOps(const std::string& file)
{
    for (auto& [name, ops] : t_pending.files)
        if (name == file) return &ops;
    return nullptr;
}

}  // namespace

std::optional<std::string> Read(const std::string& file, const std::string& section, const std::string& key)
{
    if (auto* ops = PendingOps(file)) {
        // The latest deferred write of this key wins.
        for (auto it = ops->rbegin(); it != ops->rend(); ++it)
            if (text::EqualNoCase(TrimBlanks(it->section), TrimBlanks(section)) &&
                text::EqualNoCase(TrimBlanks(it->key), TrimBlanks(key))) {
                SetLastError(ERROR_SUCCESS);
                return std::string(ValueAsRead(it->value));
            }
    }
    std::lock_guard<std::mutex> g(TheCache().lock);
    Entry* e = nullptr;
    if (Load(file, e)) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
            kp::debug::Printf("ini file %s cannot be read (error %u): defaults used\n", file.c_str(),
                              (unsigned)GetLastError());
        return std::nullopt;
    }
    auto v = e->doc.Find(section, key);
    SetLastError(v ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return v;
}

DWORD Write(const std::string& file, const std::string& section, const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> g(TheCache().lock);
    if (t_pending.depth > 0) {
        std::vector<Op>* ops = PendingOps(file);
        if (!ops) {
            if (DWORD rc = Precheck(file)) return rc;
            t_pending.files.emplace_back(file, std::vector<Op>{});
            ops = &t_pending.files.back().second;
        }
        ops->push_back({section, key, value});
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    if (DWORD rc = Apply(file, {{section, key, value}}, false)) return rc;
    SetLastError(ERROR_SUCCESS);
    return 0;
}

bool BeginBatch() { return t_pending.depth++ == 0; }

DWORD CommitBatch()
{
    auto files = std::move(t_pending.files);
    t_pending.files.clear();
    DWORD first = 0;
    std::lock_guard<std::mutex> g(TheCache().lock);
    for (const auto& [file, ops] : files) {
        if (DWORD rc = Apply(file, ops, true)) {
            kp::debug::Printf("ini file %s: deferred writes failed (error %u)\n", file.c_str(), (unsigned)rc);
            if (!first) first = rc;
        }
    }
    SetLastError(first);
    return first;
}

DWORD EndBatch(bool outermost)
{
    if (t_pending.depth > 0) --t_pending.depth;
    return outermost ? CommitBatch() : 0;
}

}  // namespace kp::profile::store
