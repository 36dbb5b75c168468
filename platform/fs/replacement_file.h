// Internal: a new version of a file written beside it and renamed over it in one step, so a
// reader sees the old file or the new one, never a torn one.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace kp::fs {

class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();  // removes a temporary file that was not committed

    // Creates the temporary file in the target's folder (mode as for a new file, umask applied).
    // Each call returns 0 or a Win32 code (also set as the last error).
    DWORD Open(const std::string& target);
    DWORD Write(std::string_view data);
    DWORD Write(const void* data, size_t size);
    int Fd() const { return fd_; }
    DWORD SetMode(mode_t mode);
    DWORD Sync();
    // Renames over the target; with noReplace an existing target gives ERROR_FILE_EXISTS.
    DWORD Commit(bool noReplace = false);

private:
    DWORD Fail(int err);
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};


}  // namespace kp::fs
