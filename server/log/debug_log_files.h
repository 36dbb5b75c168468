// The files of the microscope log: "debugQx_YYYYMMDDHHMMSS.txt" in the shared data folder,
// named by the local time at which each was started. The log continues in the newest file
// until it reaches the size limit, then starts a new one; the ten newest remain.
#pragma once

#include <string>
#include <string_view>

namespace qxs {

// Exactly 26 characters, 14 digits after the first 8, and they read as a real date and time
// (year from 1900, month 1 to 12, day 1 to 31, hour, minute and second in range).
bool IsTimestampedLogName(std::string_view name);

// The path without its last 19 characters ("_YYYYMMDDHHMMSS.txt") + "_??????????????.txt".
void CreateSearchString(const std::string& path, std::string& pattern);

// Naming and rotation state of the microscope log; only the log thread uses it.
class DebugLogFiles {
public:
    // Chooses the file at start (path empty) and starts a new one when the current one has
    // reached the size limit. At start a missing file is created holding a single "\n".
    void OpenDebugFile(bool atStart);
    // The newest valid file below the limit, else a new one; then the old files are removed.
    void GetDebugFileName(std::string& path);
    // Starts a new timestamped file (created empty) and names it in `path`.
    void BackupDebugFile(std::string& path);
    // 1 when the file opens and is below the limit, else 0.
    int CheckDebugFileSize(const std::string& path) const;
    // Deletes all but the ten newest valid timestamped files; other names are never touched.
    void RemoveDebugFiles();

    const std::string& Path() const { return path_; }
    void ClearPath() { path_.clear(); }

private:
    bool KnowNames();
    std::string NewFileName() const;

    std::string path_;
    std::string baseName_;
    std::string pattern_;
};

}  // namespace qxs
