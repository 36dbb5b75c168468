#include "platform/user/shared_window_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/kernel/runtime_dir.h"
#include "platform/rpc/peer_identity.h"

namespace kp::user {

namespace {

constexpr uint32_t kMagic = 0x4B57494E;  // "KWIN"
constexpr uint32_t kVersion = 1;

struct Entry {
    uint32_t handle;  // the last handle given out for this slot (0: never used)
    int32_t pid;
    uint64_t startTime;
    uint32_t threadId;
    uint8_t charset;
    uint8_t alive;
    uint16_t reserved;
};
static_assert(sizeof(Entry) == 24);

}  // namespace

struct SharedWindowTable::Layout {
    uint32_t magic;  // written last, once the rest is ready
    uint32_t version;
    uint32_t slots;
    uint32_t cursor;  // where the next search for a free slot starts
    alignas(64) pthread_mutex_t lock;
    alignas(64) Entry entries[kSlots];
};

namespace {

using Layout = SharedWindowTable::Layout;

bool Usable(const Layout* t) { return t->magic == kMagic && t->version == kVersion && t->slots == SharedWindowTable::kSlots; }

void Init(Layout* t)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&t->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    t->version = kVersion;
    t->slots = SharedWindowTable::kSlots;
    t->cursor = 0;
    __atomic_store_n(&t->magic, kMagic, __ATOMIC_RELEASE);
}

// Takes every block of the table now (also those of a table left with holes by an older or a
// killed process): a write to a page without one on a full disk would be a SIGBUS.
bool AllocateBlocks(int fd)
{
    int err;
    do err = posix_fallocate(fd, 0, off_t(sizeof(Layout)));
    while (err == EINTR);
    if (err != 0) SetLastErrorFromErrno(err);
    return err == 0;
}

// The table in RT, made or repaired under an flock of the file; null when RT is unusable.
Layout* MapFile()
{
    std::string dir = kern::RuntimeDir();
    if (dir.empty()) return nullptr;
    // The layout version is part of the name: processes of another version keep their own
    // table, never one truncated under them.
    std::string path = dir + "/windows-v" + std::to_string(kVersion) + ".tab";
    int fd;
    do fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    int rc;
    do rc = flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    Layout* t = nullptr;
    struct stat st{};
    if (rc == 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bool fresh = size_t(st.st_size) != sizeof(Layout);
        // A damaged file (another size, or never finished) starts over empty.
        if ((fresh && ftruncate(fd, 0) != 0) || !AllocateBlocks(fd)) {
            flock(fd, LOCK_UN);
            close(fd);
            return nullptr;
        }
        void* p = mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            t = static_cast<Layout*>(p);
            if (!fresh && !Usable(t)) {
                munmap(p, sizeof(Layout));
                t = nullptr;
                if (ftruncate(fd, 0) == 0 && AllocateBlocks(fd)) {
                    p = mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                    if (p != MAP_FAILED) t = static_cast<Layout*>(p);
                }
                fresh = true;
            }
            if (t && fresh) Init(t);
        }
    }
    // The mapping keeps the open file alive, so closing alone would keep the flock.
    flock(fd, LOCK_UN);
    close(fd);
    return t;
}

Layout* MapTable()
{
    if (Layout* t = MapFile()) return t;
    // Without a usable RT, windows still work inside the process.
    debug::Printf("kavro: window table in RT unusable (error %u); windows stay private to this process\n",
                  GetLastError());
    void* p = mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* t = static_cast<Layout*>(p);
    Init(t);
    return t;
}

pid_t SelfPid() { return getpid(); }


bool OwnerRuns(const Entry& e)
{
    if (e.pid == SelfPid()) return e.startTime == SelfStartTime();
    uint64_t start = ProcessStartTime(e.pid);
    return start != 0 && start == e.startTime;
}

class TableLock {
public:
    explicit TableLock(Layout* t) : t_(t)
    {
        int rc;
        do rc = pthread_mutex_lock(&t_->lock);
        while (rc == EINTR);
        // Its holder died: the entries are whole (each is written before `alive`), go on.
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&t_->lock);
    }
    ~TableLock() { pthread_mutex_unlock(&t_->lock); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    Layout* t_;
};

}  // namespace

SharedWindowTable& SharedWindowTable::Get()
{
    static SharedWindowTable* table = new SharedWindowTable(MapTable());  // immortal
    return *table;
}

uint32_t SharedWindowTable::Allocate(DWORD threadId, Charset charset)
{
    if (!layout_) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    TableLock lock(layout_);
    // Slots are taken round-robin, so a freed handle is not given out again soon.
    for (uint32_t i = 0; i < kSlots; ++i) {
        uint32_t slot = (layout_->cursor + i) % kSlots;
        Entry& e = layout_->entries[slot];
        if (e.alive && OwnerRuns(e)) continue;
        uint32_t generation = e.handle == 0 ? 1 : (e.handle >> 16) + 1;
        if (generation > kMaxGeneration) generation = 1;
        e.alive = 0;
        e.handle = (generation << 16) | slot;
        e.pid = SelfPid();
        e.startTime = SelfStartTime();
        e.threadId = threadId;
        e.charset = uint8_t(charset);
        __atomic_store_n(&e.alive, uint8_t(1), __ATOMIC_RELEASE);
        layout_->cursor = (slot + 1) % kSlots;
        return e.handle;
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

void SharedWindowTable::Free(uint32_t handle)
{
    uint32_t slot = handle & 0xFFFF;
    if (!layout_) return;
    TableLock lock(layout_);
    Entry& e = layout_->entries[slot];
    if (e.handle == handle && e.pid == SelfPid() && e.startTime == SelfStartTime()) e.alive = 0;
}

bool SharedWindowTable::Lookup(uint32_t handle, WindowOwner& owner)
{
    uint32_t slot = handle & 0xFFFF;
    uint32_t generation = handle >> 16;
    if (!layout_ || generation == 0 || generation > kMaxGeneration) return false;
    Entry e;
    {
        TableLock lock(layout_);
        e = layout_->entries[slot];
    }
    if (!e.alive || e.handle != handle || !OwnerRuns(e)) return false;
    owner = WindowOwner{e.pid, e.startTime, e.threadId, e.charset == uint8_t(Charset::Ansi) ? Charset::Ansi : Charset::Wide};
    return true;
}

}  // namespace kp::user
