/*
 * Embeds this binary's own version marker and reads the marker of another ELF file without loading
 * it. Read opens the file, and FindMarker goes from the ELF header through the section headers and
 * their names to the marker section. Sizes and offsets come from the file itself, so ReadAt checks
 * each range against the file size.
 */
#include "platform/module/version_marker.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/errors.h"

KP_DECLARE_VERSION();

namespace kp::ver {

namespace {

// Caps what a section size found in the file can make FindMarker allocate.
constexpr size_t kLargestNames = 1 << 20;
constexpr size_t kLargestMarker = 256;

class File {
public:
    explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (fd_ >= 0) close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    // Anything but a regular file counts as empty, so opening a directory succeeds but reading its
    // header fails.
    uint64_t Size() const
    {
        struct stat st;
        return fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    }
    // Exactly `size` bytes at `offset`, inside the file.
    bool ReadAt(uint64_t offset, void* out, size_t size) const
    {
        uint64_t fileSize = Size();
        // Subtracting avoids the overflow that offset + size could have: at offset 900 of 1000
        // bytes, a size of 200 exceeds the remaining 100.
        if (offset > fileSize || size > fileSize - offset) return false;
        auto* p = static_cast<char*>(out);
        while (size > 0) {
            ssize_t n = pread(fd_, p, size, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file shrank after the size check; without this the loop would not
            // end.
            if (n <= 0) return false;
            p += n;
            offset += uint64_t(n);
            size -= size_t(n);
        }
        return true;
    }

private:
    int fd_;
};

bool FindMarker(const File& file, std::string& version)
{
    Elf64_Ehdr eh;
    if (!file.ReadAt(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return false;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!file.ReadAt(eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return false;
    const Elf64_Shdr& namesHeader = sections[eh.e_shstrndx];
    if (namesHeader.sh_size > kLargestNames) return false;
    std::string names(namesHeader.sh_size, '\0');
    if (!file.ReadAt(namesHeader.sh_offset, names.data(), names.size())) return false;
    for (const auto& sh : sections) {
        // The string's own terminator stops strcmp even if the name table lacks a final null.
        if (sh.sh_name >= names.size() || std::strcmp(names.c_str() + sh.sh_name, KP_VERSION_SECTION) != 0)
            continue;
        if (sh.sh_type != SHT_PROGBITS) return false;
        std::string data(std::min<uint64_t>(sh.sh_size, kLargestMarker), '\0');
        if (!file.ReadAt(sh.sh_offset, data.data(), data.size())) return false;
        data.resize(std::strlen(data.c_str()));  // the first marker of the section
        constexpr size_t prefix = sizeof KP_VERSION_PREFIX - 1;
        if (data.size() <= prefix || data.compare(0, prefix, KP_VERSION_PREFIX) != 0) return false;
        version = data.substr(prefix);
        return true;
    }
    return false;
}

}  // namespace

bool Read(const std::string& path, std::string& version)
{
    File file(path);
    if (!file.IsOpen()) {
        // Must come before any other system call, while errno is still the one open left.
        kp::SetLastErrorFromErrno(errno);
        return false;
    }
    if (!FindMarker(file, version)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    return true;
}

}  // namespace kp::ver
