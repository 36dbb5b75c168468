/*
 * Finds a message text by id in a data file and returns it as UTF-8 or UTF-16. Each Load passes
 * its own return address to LoadFrom, which picks the first search folder holding the file. Lookup
 * then answers from a table parsed once per path, shared between threads under one lock, and
 * rebuilt when the file's identity, size or modification time differs.
 */
#include "platform/module/message_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/base/debug.h"
#include "platform/base/text.h"
#include "platform/module/loaded_modules.h"

namespace kp::msgtext {

namespace {

constexpr char kFileName[] = "KolDeviceMsg.msg";
// 16 MiB, 16777216 bytes; a file of exactly that size is still read.
constexpr off_t kLargestFile = 16 << 20;

struct Parsed {
    dev_t dev = 0;
    ino_t ino = 0;
    // No real file has size -1, so a new or reset entry fails SameFile and gets read.
    off_t size = -1;
    timespec mtime{};
    std::map<DWORD, std::string> texts;
};

struct State {
    std::mutex lock;
    std::map<std::string, Parsed> files;  // by path; re-read when the file changed
};

State& S()
{
    // Never deleted, so a Load during static destruction still finds a live lock and table.
    static State* s = new State;
    return *s;
}

bool SameFile(const Parsed& p, const struct stat& st)
{
    // Device and inode reveal a file replaced by another; size and time reveal one edited in
    // place.
    return p.dev == st.st_dev && p.ino == st.st_ino && p.size == st.st_size &&
           p.mtime.tv_sec == st.st_mtim.tv_sec && p.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

bool ReadAll(int fd, off_t size, std::string& data)
{
    data.resize(size_t(size));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // The file became shorter after its size was taken; what arrived is kept and the buffer is
        // cut to it below.
        if (n == 0) break;
        done += size_t(n);
    }
    data.resize(done);
    return true;
}

// A trailing backslash or an unknown escape such as \q fails the whole text; `out` may then hold a
// partial result.
bool Unescape(std::string_view in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i == in.size()) return false;
        switch (in[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: return false;
        }
    }
    return true;
}

// "<id>\t<text>" with an id of 0 to 65535.
bool ParseLine(std::string_view line, DWORD& id, std::string& text)
{
    size_t tab = line.find('\t');
    // At most five digits, so the id reaches no more than 99999 and cannot overflow before the
    // range check: 65535 passes, 65536 fails. Later tabs belong to the text.
    if (tab == std::string_view::npos || tab == 0 || tab > 5) return false;
    id = 0;
    for (char c : line.substr(0, tab)) {
        if (c < '0' || c > '9') return false;
        id = id * 10 + DWORD(c - '0');
    }
    return id <= 0xFFFF && Unescape(line.substr(tab + 1), text);
}

void Parse(const std::string& path, std::string_view data, std::map<DWORD, std::string>& texts)
{
    // A byte order mark would otherwise count as part of the first id and spoil that line.
    if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
    int number = 0;
    while (!data.empty()) {
        ++number;
        size_t nl = data.find('\n');
        std::string_view line = data.substr(0, nl);
        data.remove_prefix(nl == std::string_view::npos ? data.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t first = line.find_first_not_of(" \t");
        // Leading blanks are ignored only for this test; ParseLine gets the line untrimmed, so an
        // indented id is a bad line.
        if (first == std::string_view::npos || line[first] == '#') continue;
        DWORD id;
        std::string text;
        // For a repeated id the first text stays, because emplace does not overwrite.
        if (!ParseLine(line, id, text)) {
            kp::debug::Printf("%s:%d: bad line skipped\n", path.c_str(), number);
        } else if (!texts.emplace(id, std::move(text)).second) {
            kp::debug::Printf("%s:%d: id %u repeated, line skipped\n", path.c_str(), number, id);
        }
    }
}

// Text `id` of the file at `path`; false when the file is missing or lacks the text.
bool Lookup(const std::string& path, DWORD id, std::string& text)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool found = false;
    // Checks the open descriptor, not the path, so the stamp describes the very file that is read
    // even if the path is replaced meanwhile.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        State& s = S();
        std::lock_guard<std::mutex> g(s.lock);
        Parsed& p = s.files[path];
        if (!SameFile(p, st)) {
            std::string data;
            // Old texts go first, and the stamp is set only after a successful read. A failed or
            // oversized read thus leaves an empty table, and the next lookup tries again.
            p = Parsed{};
            if (st.st_size > kLargestFile) {
                kp::debug::Printf("%s: too large, ignored\n", path.c_str());
            } else if (ReadAll(fd, st.st_size, data)) {
                Parse(path, data, p.texts);
                p.dev = st.st_dev;
                p.ino = st.st_ino;
                p.size = st.st_size;
                p.mtime = st.st_mtim;
            }
        }
        auto it = p.texts.find(id);
        if (it != p.texts.end()) {
            text = it->second;
            found = true;
        }
    }
    close(fd);
    return found;
}

bool LoadFrom(const void* caller, DWORD id, std::string& text)
{
    for (const auto& dir : kp::module::detail::SearchFolders(caller, true)) {
        std::string path = dir + "/" + kFileName;
        // An id absent from this file is not sought in later folders, and an empty text counts as
        // not found.
        if (!kp::module::detail::IsRegularFile(path)) continue;
        // The first file found answers, as the first library opened would.
        return Lookup(path, id, text) && !text.empty();
    }
    return false;
}

}  // namespace

bool Load(DWORD id, std::u16string& text)
{
    std::string utf8;
    // The return address must be taken here: inside LoadFrom it would point into this module, not
    // the caller's. `text` is untouched on failure.
    if (!LoadFrom(__builtin_return_address(0), id, utf8)) return false;
    text = kp::text::ToUtf16(utf8);
    return true;
}

bool Load(DWORD id, std::string& text)
{
    std::string utf8;
    if (!LoadFrom(__builtin_return_address(0), id, utf8)) return false;
    text = std::move(utf8);
    return true;
}

}  // namespace kp::msgtext
