/*
 * Gives an object name a small file that the processes using it map, with a header listing its
 * holders by pid and start time and the object's state behind it. OpenNamedHandle looks first
 * among this process's own objects; failing that, OpenNamedObject finds or builds the file, and
 * the NamedMapping it returns is this process's hold until destroyed. The holder table changes
 * only under the directory lock. A file without live holders counts as gone, so names left by
 * killed processes vanish. Where both locks are needed, the local names lock comes before the
 * directory lock.
 */
#include "platform/kernel/named_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/runtime_dir.h"

namespace kp::kern {

namespace {

constexpr uint32_t kMagic = 0x4B4F424A;  // "KOBJ"
constexpr size_t kFileSize = 4096;
// The header takes 16 + 128 * 16 = 2064 bytes, so the state can start at 2112 (33 * 64) and has
// 1984 bytes up to the end of the file. Every process that maps a file must agree on these
// numbers.
constexpr size_t kStateOffset = 2112;
constexpr int kMaxHolders = 128;

// Pids are reused, so only the pair of pid and start time names one process. A slot with pid 0 is
// free; count is how many mappings that process holds.
struct Holder {
    int32_t pid;
    uint32_t count;
    uint64_t startTime;
};

struct FileHeader {
    uint32_t magic;
    uint32_t kind;
    uint32_t ready;  // set last, with release order, once the state is initialised
    uint32_t reserved;
    Holder holders[kMaxHolders];
};
static_assert(sizeof(FileHeader) <= kStateOffset && kStateOffset % 64 == 0);

// A start time of 0 is taken as no such process. If a slot says pid 500 started at 9000 and pid
// 500 now reports 12000, the holder is dead and its pid belongs to someone else.
bool HolderAlive(const Holder& h)
{
    if (h.pid == getpid()) return h.startTime == SelfStartTime();
    uint64_t start = ProcessStartTime(h.pid);
    return start != 0 && start == h.startTime;
}

// Clears holders of dead processes; true when a live holder remains.
bool PurgeDeadHolders(FileHeader* hdr)
{
    bool any = false;
    for (Holder& h : hdr->holders) {
        if (h.pid == 0) continue;
        if (HolderAlive(h)) any = true;
        else h = Holder{};
    }
    return any;
}

bool AnyLiveHolder(const FileHeader& hdr)
{
    for (const Holder& h : hdr.holders)
        if (h.pid != 0 && HolderAlive(h)) return true;
    return false;
}

// The whole table is searched for our own slot before a free one is used, since a purge can leave
// a hole in front of it; stopping at the hole would list this process twice. False when all 128
// slots belong to others.
bool AddHolder(FileHeader* hdr)
{
    int32_t pid = getpid();
    uint64_t start = SelfStartTime();
    Holder* free = nullptr;
    for (Holder& h : hdr->holders) {
        if (h.pid == pid && h.startTime == start) {
            ++h.count;
            return true;
        }
        if (h.pid == 0 && !free) free = &h;
    }
    if (!free) return false;
    *free = Holder{pid, 1, start};
    return true;
}

// Undoes one AddHolder: a count of 2 becomes 1 and the slot stays, a count of 1 becomes 0 and the
// slot is freed.
void DropHolder(FileHeader* hdr)
{
    int32_t pid = getpid();
    for (Holder& h : hdr->holders)
        if (h.pid == pid && h.startTime == SelfStartTime() && --h.count == 0) h = Holder{};
}

// Exclusive lock on RT/objects/.lock while files are created, opened or released.
class DirLock {
public:
    // The flock belongs to this open of the file, so two DirLocks exclude each other even within
    // one process. A thread must therefore not destroy a NamedMapping while it holds one: the
    // destructor would wait for its own thread forever. Check Held() afterwards; on failure the
    // last error is set.
    explicit DirLock(const std::string& dir)
    {
        std::string path = dir + "/.lock";
        do fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) {
            SetLastErrorFromErrno(errno);
            return;
        }
        int rc;
        do rc = flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            SetLastErrorFromErrno(errno);
            close(fd_);
            fd_ = -1;
        }
    }
    ~DirLock()
    {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Turns a key into a single path component: "a b/c" becomes "o_a%20b%2Fc". A '%' is escaped too,
// so different keys cannot escape to the same text, and the prefix keeps a key such as ".." from
// being special or hidden from the sweep.
std::string FileName(const std::string& key)
{
    std::string out = "o_";
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '{' || c == '}') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    // File systems limit the length of a name, so a longer one is replaced by a hash of the key.
    // The "h_" prefix keeps it apart from the escaped names.
    if (out.size() <= 200) return out;
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    char buf[32];
    std::snprintf(buf, sizeof buf, "h_%016" PRIx64, h);
    return buf;
}

// Removes files that no live process holds, once per process and directory: left behind
// by processes that were killed.
void SweepStaleFiles(const std::string& dir)
{
    static std::string* swept = new std::string;  // guarded by the local names lock
    // Only the latest directory is remembered, so going from one directory to another and back
    // sweeps again.
    if (*swept == dir) return;
    *swept = dir;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string path = dir + "/" + e->d_name;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        FileHeader hdr{};
        ssize_t n;
        do n = pread(fd, &hdr, sizeof hdr, 0);
        while (n < 0 && errno == EINTR);
        close(fd);
        // The caller holds the directory lock, so no file is seen while it is being built: one
        // that is short or not ready was left by a creator that did not finish.
        if (n != ssize_t(sizeof hdr) || hdr.magic != kMagic || hdr.ready == 0 || !AnyLiveHolder(hdr))
            unlink(path.c_str());
    }
    closedir(d);
}

void* MapFile(int fd)
{
    void* base = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return base == MAP_FAILED ? nullptr : base;
}

// The lock is recursive because OpenNamedHandle keeps it while FindLocalName and AddLocalName take
// it again. The map holds plain pointers without a reference, so an object must be removed before
// its memory goes.
struct LocalNames {
    std::recursive_mutex lock;
    std::unordered_map<std::string, Object*> objects;
};

LocalNames& Locals()
{
    static auto* names = new LocalNames;  // immortal
    return *names;
}

}  // namespace

// The name must not be null. At most one prefix is removed, in any letter case: "global\x" gives
// "x", while "Global\Local\x" leaves a backslash and fails, as does "Global\" alone. The length
// limit applies to what remains. On failure the key is left untouched.
bool NamespaceKey(const char* name, std::string& key)
{
    std::string_view n(name);
    for (std::string_view prefix : {"Global\\", "Local\\"}) {
        if (n.size() >= prefix.size() && strncasecmp(n.data(), prefix.data(), prefix.size()) == 0) {
            n.remove_prefix(prefix.size());
            break;
        }
    }
    if (n.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (n.empty() || n.find('\\') != std::string_view::npos) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    key.assign(n);
    return true;
}

NamedMapping::NamedMapping(std::string dir, std::string path, void* base)
    : dir_(std::move(dir)), path_(std::move(path)), base_(base)
{
}

// Dropping the hold and removing the file happen under one lock, so no process can open the file
// in between. Without the lock the table is left alone, and our slot counts as live until this
// process ends. The directory is the one remembered from opening, even if the runtime roots have
// changed since.
NamedMapping::~NamedMapping()
{
    auto* hdr = static_cast<FileHeader*>(base_);
    {
        DirLock lock(dir_);
        if (lock.Held()) {
            DropHolder(hdr);
            if (!PurgeDeadHolders(hdr)) unlink(path_.c_str());
        }
    }
    if (!keepMapped_) munmap(base_, kFileSize);
}

void* NamedMapping::State() const { return static_cast<char*>(base_) + kStateOffset; }

// Runs wholly under the directory lock, so finding, discarding and creating a file are one step to
// other processes. Failures after mapping leave no hold behind, because AddHolder comes last on
// the path that opens an existing file.
std::unique_ptr<NamedMapping> OpenNamedObject(const std::string& key, NamedKind kind, bool create,
                                              const std::function<void(void*)>& init, bool* existed)
{
    std::string dir = RuntimeSubdir("objects");
    if (dir.empty()) return nullptr;
    DirLock lock(dir);
    if (!lock.Held()) return nullptr;
    SweepStaleFiles(dir);
    std::string path = dir + "/" + FileName(key);

    int fd;
    do fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st;
        void* base = fstat(fd, &st) == 0 && size_t(st.st_size) == kFileSize ? MapFile(fd) : nullptr;
        close(fd);
        auto* hdr = static_cast<FileHeader*>(base);
        // The size was checked before mapping, since touching pages beyond the end of a file
        // raises SIGBUS. The acquire load pairs with the release store of ready, so a nonzero
        // value means the state is initialised.
        if (hdr && hdr->magic == kMagic && std::atomic_ref<uint32_t>(hdr->ready).load(std::memory_order_acquire) &&
            PurgeDeadHolders(hdr)) {
            if (hdr->kind != uint32_t(kind)) {
                munmap(base, kFileSize);
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            if (!AddHolder(hdr)) {
                munmap(base, kFileSize);
                SetLastError(ERROR_NO_SYSTEM_RESOURCES);
                return nullptr;
            }
            if (existed) *existed = true;
            return std::make_unique<NamedMapping>(dir, path, base);
        }
        // Half-made or held only by dead processes: the object is gone.
        if (base) munmap(base, kFileSize);
        // From here a stale name is treated like a missing one: a create goes on to build a new
        // file, a plain open reports ERROR_FILE_NOT_FOUND.
        unlink(path.c_str());
    } else if (errno != ENOENT) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    if (!create) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }

    // O_EXCL makes the create fail if a file is still there, so old contents are never taken for a
    // new object.
    do fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    // The blocks are taken now: a write fault on a full disk would be a SIGBUS, not an error.
    int err;
    // posix_fallocate returns its error and does not set errno, hence the test on err. It also
    // sets the size that later opens check for.
    do err = posix_fallocate(fd, 0, off_t(kFileSize));
    while (err == EINTR);
    void* base = nullptr;
    if (err == 0) {
        base = MapFile(fd);
        if (!base) err = errno;
    }
    close(fd);
    if (!base) {
        unlink(path.c_str());
        SetLastErrorFromErrno(err);
        return nullptr;
    }
    auto* hdr = static_cast<FileHeader*>(base);
    hdr->magic = kMagic;
    hdr->kind = uint32_t(kind);
    init(static_cast<char*>(base) + kStateOffset);
    // Cannot run out of slots: the new file reads as zeros, so the whole table is free.
    AddHolder(hdr);
    std::atomic_ref<uint32_t>(hdr->ready).store(1, std::memory_order_release);
    if (existed) *existed = false;
    return std::make_unique<NamedMapping>(dir, path, base);
}

// The local names lock is held from the lookup to AddLocalName, so two threads opening the same
// name cannot make two objects. On both ways out, the reference gained here goes to InsertHandle
// with the object. A plain open that succeeds does not set the last error here.
HANDLE OpenNamedHandle(const char* name, NamedKind kind, bool create, const std::function<void(void*)>& init,
                       const std::function<Object*(std::unique_ptr<NamedMapping>, const std::string& key)>& make,
                       bool (*isKind)(Object*))
{
    std::string key;
    if (!NamespaceKey(name, key)) return nullptr;
    auto lock = LockLocalNames();
    if (Object* local = FindLocalName(key)) {
        if (!isKind(local)) {
            local->Release();
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (create) SetLastError(ERROR_ALREADY_EXISTS);
        return InsertHandle(local);
    }
    bool existed = false;
    auto mapping = OpenNamedObject(key, kind, create, init, &existed);
    if (!mapping) return nullptr;
    Object* object = make(std::move(mapping), key);
    AddLocalName(key, object);
    if (create) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return InsertHandle(object);
}

// Reads a copy of the header and changes nothing in it, so dead holders are skipped but not
// purged. The caller's own pid is included when it holds the object. An empty result can also mean
// a bad name or a directory or lock that could not be used.
std::vector<DWORD> NamedObjectHolders(const char* name)
{
    std::vector<DWORD> holders;
    std::string key;
    if (!name || !NamespaceKey(name, key)) return holders;
    const std::string dir = RuntimeSubdir("objects");
    if (dir.empty()) return holders;
    DirLock lock(dir);
    if (!lock.Held()) return holders;
    int fd;
    do fd = open((dir + "/" + FileName(key)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return holders;
    FileHeader hdr{};
    ssize_t n;
    do n = pread(fd, &hdr, sizeof hdr, 0);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n != ssize_t(sizeof hdr) || hdr.magic != kMagic || hdr.ready == 0) return holders;
    for (const Holder& h : hdr.holders)
        if (h.pid != 0 && HolderAlive(h)) holders.push_back(DWORD(h.pid));
    return holders;
}

std::unique_lock<std::recursive_mutex> LockLocalNames() { return std::unique_lock(Locals().lock); }

Object* FindLocalName(const std::string& key)
{
    LocalNames& l = Locals();
    std::lock_guard<std::recursive_mutex> lock(l.lock);
    auto it = l.objects.find(key);
    // When TryAddRef fails, the object is already on its way out and the name counts as absent.
    if (it == l.objects.end() || !it->second->TryAddRef()) return nullptr;
    return it->second;
}

void AddLocalName(const std::string& key, Object* object)
{
    LocalNames& l = Locals();
    std::lock_guard<std::recursive_mutex> lock(l.lock);
    l.objects[key] = object;
}

void RemoveLocalName(const std::string& key, Object* object)
{
    LocalNames& l = Locals();
    std::lock_guard<std::recursive_mutex> lock(l.lock);
    auto it = l.objects.find(key);
    // The entry may by now belong to a newer object of the same name, which must stay.
    if (it != l.objects.end() && it->second == object) l.objects.erase(it);
}

}  // namespace kp::kern
