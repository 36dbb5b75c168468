/*
 * Gives each engine test a fresh engine on default settings and access to its command info. SetUp
 * fills the sandbox's install folder and loads the stub library before LoadSettings runs.
 */
#include "tests/simulator/engine/engine_fixture.h"

#include <filesystem>

#include "platform/module/library_loader.h"
#include "platform/testing/sandbox.h"
#include "simulator/accessories/accessory_rows.h"
#include "simulator/lasers/laser_units.h"

void EngineTest::SetUp() {
    namespace fs = std::filesystem;
    // A library of the simulator's name tells the settings where the install folder is.
    const std::string bin = kp::testing::Sandbox::InstallBinDir();
    fs::create_directories(bin);
    // Overwriting lets SetUp run again over a filled folder; without it copy_file throws when the
    // target exists.
    fs::copy_file(QX_STUB_LIBRARY, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(QX_DEFAULTS_DIR)) {
        fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
    }
    ASSERT_NE(LoadLibraryA((bin + "/libQxDummy.so").c_str()), nullptr);
    engine = std::make_unique<CCommandProcess>(*data, seams, windows);
    AttachLaserUnits(*engine);
    engine->LoadSettings();
    AddAccessoryRows(*engine);
}

CommandInfoRow& EngineTest::Row(uint8_t command, uint8_t unit) {
    for (CommandInfoRow& row : data->CommandInfo) {
        if (row.Command == command && row.Unit == unit) {
            return row;
        }
    }
    // A miss fails the test but doesn't stop it: the caller gets row 0, and its edits land there.
    ADD_FAILURE() << "no command info row";
    return data->CommandInfo[0];
}
