// Helpers of the module tests: the build's library folder, copies, files, working directory.
#pragma once

#include <string>

namespace kp::moduletest {

// Folder of the test program, where the test libraries are built.
std::string BinDir();
// Copies bin/<library> to <dir>/<asName> (the folder is created) and returns the new path.
std::string CopyLibrary(const std::string& library, const std::string& dir, const std::string& asName);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

// Changes the working directory for its lifetime.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& dir);
    ~WorkingDirectory();

private:
    std::string previous_;
};

}  // namespace kp::moduletest
