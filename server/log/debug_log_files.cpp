/*
 * Chooses the timestamped file that the microscope log appends to, moves on to a new one when it
 * is full and prunes the folder to the newest ten. The opening at start picks the newest existing
 * file if it has room, or else creates one; later openings only check the size and replace the
 * path when the limit is reached. Names carry a fixed-width stamp, so their byte order is their
 * time order, and both the choice and the pruning rest on that. The object does no locking of its
 * own: the log code calls it with its file lock held.
 */
#include "server/log/debug_log_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/base/clock.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/find_file.h"
#include "platform/fs/path.h"
#include "server/log/log_settings.h"
#include "server/log/shared_data_folder.h"

namespace qxs {
namespace {

// The folder part of a path ("" when it has none).
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

constexpr std::string_view kStampSuffix = "_??????????????.txt";
constexpr size_t kStampSuffixLength = 19;

// Expects digits only; the caller checks them first and passes at most four, so the value cannot
// overflow.
int Number(std::string_view digits)
{
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Names in the folder of `pattern` that match it, in byte order.
std::vector<std::string> FindNames(const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.emplace_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

void CreateFileWith(const std::string& path, const char* content)
{
    // Append mode leaves the content of an existing file in place, and a failed open is passed
    // over silently.
    if (FILE* f = std::fopen(path.c_str(), "ae")) {
        std::fputs(content, f);
        std::fclose(f);
    }
}

}  // namespace

bool IsTimestampedLogName(std::string_view name)
{
    // 26 is "debugQx" (7), the underscore, 14 digits and ".txt"; the stamp therefore starts at 8.
    // The fixed parts are not compared here, as the search pattern has matched them.
    if (name.size() != 26)
        return false;
    std::string_view stamp = name.substr(8, 14);
    for (char c : stamp)
        if (c < '0' || c > '9')
            return false;
    int year = Number(stamp.substr(0, 4));
    int month = Number(stamp.substr(4, 2));
    int day = Number(stamp.substr(6, 2));
    int hour = Number(stamp.substr(8, 2));
    int minute = Number(stamp.substr(10, 2));
    int second = Number(stamp.substr(12, 2));
    // Days are checked against 31 whatever the month, so the 30th of February passes.
    return year >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
           second <= 59;
}

void CreateSearchString(const std::string& path, std::string& pattern)
{
    if (path.size() < kStampSuffixLength) {
        pattern.clear();
        return;
    }
    // Swaps the last 19 characters for wildcards without looking at them, so the path must already
    // end in a stamp and ".txt".
    pattern = path.substr(0, path.size() - kStampSuffixLength) + std::string(kStampSuffix);
}

// Once found, the names stay for the life of the object; while the folder is unknown, each call
// tries again.
bool DebugLogFiles::KnowNames()
{
    if (!baseName_.empty())
        return true;
    std::string folder = SharedDataFolderPath();
    if (folder.empty())
        return false;
    baseName_ = kp::path::Join(folder, "debugQx");
    pattern_ = baseName_ + std::string(kStampSuffix);
    return true;
}

std::string DebugLogFiles::NewFileName() const
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d%02d%02d%02d.txt", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return baseName_ + stamp;
}

int DebugLogFiles::CheckDebugFileSize(const std::string& path) const
{
    // Whether it could be opened, without opening it: the log thread asks at every batch.
    if (access(path.c_str(), R_OK) != 0)
        return 0;
    auto size = kp::fs::FileSize(path.c_str());
    // A file exactly at the limit counts as full. 0 also stands for missing or unreadable, so a
    // caller that needs the difference must test existence itself.
    return size && *size < LogFileSizeLimitBytes() ? 1 : 0;
}

void DebugLogFiles::BackupDebugFile(std::string& path)
{
    if (!KnowNames())
        return;
    // The path takes the new name even if the file could not be created.
    path = NewFileName();
    CreateFileWith(path, "");
}

void DebugLogFiles::GetDebugFileName(std::string& path)
{
    if (!KnowNames())
        return;
    std::string newest;
    for (const std::string& name : FindNames(pattern_))
        if (IsTimestampedLogName(name) && name > newest)
            newest = name;
    std::string result;
    std::string candidate = kp::path::Join(FolderOf(pattern_), newest);
    // Only the newest file is considered; an older one with room left is not taken up again.
    if (!newest.empty() && CheckDebugFileSize(candidate) == 1)
        result = candidate;
    else
        BackupDebugFile(result);
    // The argument may be path_ itself, as in OpenDebugFile, so the choice is completed in a local
    // first.
    path_ = result;
    RemoveDebugFiles();
    path = result;
}

void DebugLogFiles::RemoveDebugFiles()
{
    std::string pattern = pattern_;
    if (pattern.empty()) {
        if (path_.empty())
            return;
        CreateSearchString(path_, pattern);
    }
    std::vector<std::string> names;
    for (std::string& name : FindNames(pattern))
        if (IsTimestampedLogName(name))
            names.push_back(std::move(name));
    if (names.size() <= 10)
        return;
    std::sort(names.begin(), names.end(), std::greater<>());
    std::string folder = FolderOf(pattern);
    // Sorted newest first, indexes 0 to 9 stay; with 13 names the three oldest go. Names without a
    // valid stamp are neither counted nor deleted.
    for (size_t i = 10; i < names.size(); ++i)
        DeleteFileA(kp::path::Join(folder, names[i]).c_str());
}

void DebugLogFiles::OpenDebugFile(bool atStart)
{
    if (atStart && path_.empty()) {
        LoadLogFileSize();
        GetDebugFileName(path_);
    }
    // Without a shared data folder the path stays empty and nothing is opened or created.
    if (path_.empty())
        return;
    bool exists = kp::fs::FileSize(path_.c_str()).has_value();
    if (exists && CheckDebugFileSize(path_) == 0) {
        // Two starts within one second share a name: keep writing rather than reopen the same file.
        if (NewFileName() != path_) {
            // The log's batch writer compares the path before and after this call: a changed path
            // means a fresh file, an unchanged one stops further rotation in that batch.
            BackupDebugFile(path_);
            RemoveDebugFiles();
        }
    } else if (!exists && atStart) {
        CreateFileWith(path_, "\n");
    }
}

}  // namespace qxs
