// A sandboxed install folder holding a library of the simulator's name, and helpers to put ini
// files there and in the per-user folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "simulator/data/dummy_data.h"
#include "simulator/settings/common_process.h"

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override;

public:

    static std::string InstallPath(const std::string& name);
    static std::string UserPath(const std::string& name);
    static void WriteFile(const std::string& path, const std::string& text);
    static std::string ReadFile(const std::string& path);
    static bool Exists(const std::string& path);
    // Fresh zero-filled data on the heap (it is large).
    static std::unique_ptr<CDummyData> NewData() { return std::make_unique<CDummyData>(); }
};
