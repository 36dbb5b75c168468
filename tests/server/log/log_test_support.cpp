/*
 * Finds and reads the log files in the shared data folder so that tests can check what was logged.
 * File names are joined to the looked-up folder, the timestamped logs are listed and sorted, and
 * their lines run together into one sequence that can be filtered by substring. Shutdown is
 * separate: it raises the close flag, waits a bounded time for each log thread and then adds the
 * process-end line.
 */
#include "tests/server/log/log_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/base/errors.h"
#include "server/log/close_flag.h"
#include "server/log/debug_log.h"
#include "server/log/debug_log_files.h"
#include "server/log/laser_log.h"
#include "server/log/shared_data_folder.h"

namespace logtest {

std::string Folder()
{
    std::string folder;
    EXPECT_EQ(qxs::GetSharedDataFolder(folder), S_OK);
    return folder;
}

std::string PathIn(const std::string& name) { return Folder() + "/" + name; }

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    // A file that cannot be opened gives no lines rather than a failure, and binary mode leaves
    // line endings untranslated.
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool Exists(const std::string& name) { return std::filesystem::exists(PathIn(name)); }

std::vector<std::string> TimestampedLogs()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        std::string name = entry.path().filename().string();
        if (name.rfind("debugQx_", 0) == 0 && qxs::IsTimestampedLogName(name))
            names.push_back(name);
    }
    // Directory iteration promises no order, and MicroscopeLines relies on this sort to join the
    // files by age.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> MicroscopeLines()
{
    std::vector<std::string> all;
    for (const std::string& name : TimestampedLogs())
        for (std::string& line : ReadLines(PathIn(name)))
            all.push_back(std::move(line));
    return all;
}

void CloseLogs()
{
    qxs::g_bClose = 1;
    qxs::EndDebugLogThread(10000);
    qxs::EndLaserLogThread(1000);
    qxs::AppendProcessEndLine();
}

std::vector<std::string> Containing(const std::vector<std::string>& lines, const std::string& part)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            out.push_back(line);
    return out;
}

}  // namespace logtest
