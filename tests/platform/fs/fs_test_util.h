// Small file helpers shared by the fs tests.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/fs/known_folders.h"

namespace fstest {

inline std::string Dir() { return kp::fs::AppDataDir(); }
inline std::string At(const std::string& name) { return Dir() + "/" + name; }

// Rewrites an existing file in place, so its inode stays. Missing folders are not made.
inline void Put(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A missing file reads as an empty string, so use Exists() to tell the two apart.
inline std::string Get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline ino_t Inode(const std::string& path)
{
    // Zeroed, so a missing file gives inode 0.
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_ino;
}

}  // namespace fstest
