/*
 * Puts a fresh copy of the library and its shipped settings in place for each test, binds the
 * exports through the loader, and polls for replies, so settings must be changed between SetUp and
 * Load.
 */
#include "tests/simulator/engine/library_fixture.h"

#include <filesystem>

#include "platform/base/clock.h"
#include "platform/fs/profile.h"
#include "platform/module/library_loader.h"
#include "platform/testing/sandbox.h"

void PlantLibrary() {
    namespace fs = std::filesystem;
    const std::string bin = kp::testing::Sandbox::InstallBinDir();
    fs::create_directories(bin);
    fs::copy_file(QX_LIBRARY, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
    // Overwriting puts the shipped values back, so an edit made by SetSetting in one test does not
    // reach the next.
    for (const auto& entry : fs::directory_iterator(QX_DEFAULTS_DIR)) {
        fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
    }
}

void QxDummyLibrary::SetUp() { PlantLibrary(); }

void QxDummyLibrary::SetSetting(const char* file, const char* section, const char* key, const char* value) {
    const std::string path = kp::testing::Sandbox::InstallBinDir() + "/" + file;
    ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, path.c_str()));
}

std::string QxDummyLibrary::UserIni(const char* file) {
    return kp::testing::Sandbox::AppDataDir() + "/Kavro/Shared/Data/Qx/QxDummy/" + file;
}

void QxDummyLibrary::Load() {
    // By its name, as the server loads it: found in the install folder, where it was planted.
    HMODULE module = LoadLibraryA("QxDummy.dll");
    // A failed ASSERT returns from the enclosing function, which therefore has to stay void.
    ASSERT_NE(module, nullptr);
    send_ = reinterpret_cast<Export>(GetProcAddress(module, "Send"));
    receive_ = reinterpret_cast<Export>(GetProcAddress(module, "Receive"));
    event_ = reinterpret_cast<Export>(GetProcAddress(module, "GetEventData"));
    ASSERT_NE(send_, nullptr);
    ASSERT_NE(receive_, nullptr);
    ASSERT_NE(event_, nullptr);
    // Only its presence is checked; the pointer is not kept.
    ASSERT_NE(GetProcAddress(module, "ShowQxDummyGui"), nullptr);
}

// Polls at least once, even with a timeout of 0; after a false return, `reply` holds the last
// poll's bytes.
bool QxDummyLibrary::ReceiveWithin(Packet& reply, int timeoutMs) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    do {
        reply = Packet{};
        reply[0] = 1;
        // Receive also returns 0 for an empty queue, marked by bytes 10 and 11 being 0 and 1:
        // 0x68, 0xA0 ends the wait, 0x00, 0x01 polls again.
        if (Receive(reply) == 0 && !(reply[10] == 0 && reply[11] == 1)) {
            return true;
        }
        Sleep(2);
    } while (GetTickCount64() < end);
    return false;
}
