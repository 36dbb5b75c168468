/*
 * Sets up the surroundings of the module tests on disk, finding the built libraries through the
 * running program's own path so that the starting directory does not matter.
 */
#include "module_test_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/module/library_loader.h"

namespace kp::moduletest {

namespace fs = std::filesystem;

std::string BinDir()
{
    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length that fills the whole buffer is taken as a cut path and refused like a failure.
    if (n == 0 || n >= sizeof path) throw std::runtime_error("no program path");
    return fs::path(path).parent_path().string();
}

std::string CopyLibrary(const std::string& library, const std::string& dir, const std::string& asName)
{
    fs::create_directories(dir);
    std::string to = dir + "/" + asName;
    // By rename: a library that is mapped must never be rewritten in place.
    fs::copy_file(BinDir() + "/" + library, to + ".new", fs::copy_options::overwrite_existing);
    fs::rename(to + ".new", to);
    return to;
}

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an exception.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The old directory is stored before the change, and the destructor returns to it even when a test
// leaves early.
WorkingDirectory::WorkingDirectory(const std::string& dir) : previous_(fs::current_path().string())
{
    fs::create_directories(dir);
    fs::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() { fs::current_path(previous_); }

}  // namespace kp::moduletest
