/*
 * FindFirstFileA does nearly all the work: it splits the pattern at its last '/', reads the whole
 * folder, keeps the entries whose names match, sorts them and hands out the first. FindNextFileA
 * then steps through that snapshot, so later changes in the folder do not show. The snapshot lives
 * on the heap and its address is the handle; a table of live handles under one mutex decides
 * whether a handle is accepted. A search stays in memory until FindClose takes it out of the table
 * and frees it.
 */
#include "platform/fs/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/base/errors.h"

namespace {

struct Search {
    std::vector<WIN32_FIND_DATAA> matches;
    size_t next = 0;
};

// Live search handles, so a stale or foreign handle is refused instead of dereferenced.
struct Table {
    std::mutex lock;
    std::unordered_set<Search*> live;
};
Table& Searches()
{
    // Allocated once and not destroyed, so it stays usable while other static objects are torn
    // down at exit.
    static Table* t = new Table;
    return *t;
}

// On a mismatch the last '*' takes one more character of the name and matching resumes behind it;
// earlier stars need no retry. For "a*b" on "abcb" the star first takes nothing, fails at 'c' with
// the pattern used up, then grows to "bc" and the final 'b' matches.
bool Match(const char* pat, const char* name)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pat == '?' || (*pat != '*' && *pat == *name)) {
            ++pat;
            ++name;
        } else if (*pat == '*') {
            star = pat++;
            resume = name;
        } else if (star) {
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    return *pat == '\0';
}

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

}  // namespace

extern "C" {

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data)
{
    if (!pattern || !*pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string full(pattern);
    // The prefix also guarantees that the search for a slash below finds one.
    if (full.find('/') == std::string::npos) full.insert(0, "./");
    size_t slash = full.rfind('/');
    // For "/x*" the slash is at 0, and the folder must be "/", not an empty text.
    std::string dir = full.substr(0, slash == 0 ? 1 : slash);
    std::string pat = full.substr(slash + 1);
    if (pat == "*.*") pat = "*";
    if (pat.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    int dfd;
    do dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (dfd < 0 && errno == EINTR);
    if (dfd < 0) {
        int err = errno;
        SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : kp::Win32FromErrno(err));
        return INVALID_HANDLE_VALUE;
    }
    // On success the stream owns dfd and closedir closes it, so only the failure path closes it by
    // hand.
    DIR* d = fdopendir(dfd);
    if (!d) {
        kp::SetLastErrorFromErrno(errno);
        close(dfd);
        return INVALID_HANDLE_VALUE;
    }
    auto* search = new Search;
    while (dirent* e = readdir(d)) {
        // A longer name would not fit cFileName with its terminator, so it is left out of the
        // results.
        if (!Match(pat.c_str(), e->d_name) || std::strlen(e->d_name) >= MAX_PATH) continue;
        WIN32_FIND_DATAA m{};
        std::strcpy(m.cFileName, e->d_name);
        struct stat st;
        // Without AT_SYMLINK_NOFOLLOW a link is followed and shows its target's attributes, time
        // and size.
        if (fstatat(dfd, e->d_name, &st, 0) == 0) {
            m.dwFileAttributes = kp::fs::AttributesOf(st.st_mode);
            uint64_t t = kp::fs::FileTimeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            m.ftLastWriteTime = {(DWORD)t, (DWORD)(t >> 32)};
            uint64_t size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
            m.nFileSizeLow = (DWORD)size;
            m.nFileSizeHigh = (DWORD)(size >> 32);
        } else {
            m.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;  // a dangling link: listed, as its name exists
        }
        search->matches.push_back(m);
    }
    closedir(d);
    if (search->matches.empty()) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(search->matches.begin(), search->matches.end(),
              [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) { return std::strcmp(a.cFileName, b.cFileName) < 0; });
    *data = search->matches[0];
    search->next = 1;
    {
        std::lock_guard<std::mutex> g(Searches().lock);
        Searches().live.insert(search);
    }
    SetLastError(ERROR_SUCCESS);
    return search;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data)
{
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    auto& t = Searches();
    // Held through the copy, so that a FindClose on another thread cannot free the search in the
    // middle of it.
    std::lock_guard<std::mutex> g(t.lock);
    auto* search = static_cast<Search*>(find);
    if (!t.live.count(search)) return Fail(ERROR_INVALID_HANDLE);
    if (search->next >= search->matches.size()) return Fail(ERROR_NO_MORE_FILES);
    *data = search->matches[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    auto& t = Searches();
    std::lock_guard<std::mutex> g(t.lock);
    auto* search = static_cast<Search*>(find);
    // When two threads close one handle at once, only one of them erases the entry, so the search
    // is freed once.
    if (!t.live.erase(search)) return Fail(ERROR_INVALID_HANDLE);
    delete search;
    return TRUE;
}

}  // extern "C"
