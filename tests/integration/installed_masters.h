// The database master files an installation ships, put where the server looks for them, and
// records added to one of the simulator's settings files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing/sandbox.h"

namespace kp::testing {

inline void InstallDatabaseMasters()
{
    const std::string masters = Sandbox::InstallDataDir() + "/Qx/";
    std::filesystem::create_directories(masters);
    for (const auto& entry : std::filesystem::directory_iterator(QX_MASTERS_DIR))
        std::filesystem::copy_file(entry.path(), masters + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
}

// Puts `lines` ("key=value") at the head of `[section]` of a simulator settings file, before
// the simulator starts.
inline void AddSimulatorRecords(const std::string& file, const std::string& section, const std::string& lines)
{
    const std::string path = Sandbox::InstallBinDir() + "/" + file;
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::string settings = text.str();
    const size_t header = settings.find("[" + section + "]");
    ASSERT_NE(std::string::npos, header) << section;
    settings.insert(settings.find('\n', header) + 1, lines);
    std::ofstream(path, std::ios::trunc) << settings;
}

}  // namespace kp::testing
