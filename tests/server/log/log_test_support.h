// Reading the logs back in the sandbox's data folder.
#pragma once

#include <string>
#include <vector>

namespace logtest {

// The shared data folder, created.
std::string Folder();
std::string PathIn(const std::string& name);
std::vector<std::string> ReadLines(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& name);
// Valid timestamped microscope log names in the folder, oldest first.
std::vector<std::string> TimestampedLogs();
// Every line of the microscope logs, oldest file first.
std::vector<std::string> MicroscopeLines();
// The server's shutdown of both logs: close flag, bounded waits, process-end line.
void CloseLogs();
// Lines that contain `part`.
std::vector<std::string> Containing(const std::vector<std::string>& lines, const std::string& part);

}  // namespace logtest
