// The simulator's text laser unit, loaded in the test's process, played on the main side of a
// pseudo-terminal that the server takes for a serial port.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/module/library_loader.h"
#include "platform/testing/pseudo_terminal.h"
#include "platform/testing/sandbox.h"

namespace kp::testing {

using PacketExport = int (*)(BYTE*);

// Plays the laser unit on the main side of the pseudo-terminal: each CR-terminated line goes to
// the simulator's text laser unit (loaded in this process), its reply line comes back.
class TextLaserBridge {
public:
    explicit TextLaserBridge(const kp::testing::PseudoTerminal& pty) : pty_(pty)
    {
        HMODULE module = LoadLibraryA((kp::testing::Sandbox::InstallBinDir() + "/libQxDummy.so").c_str());
        if (module) {
            send_ = reinterpret_cast<PacketExport>(GetProcAddress(module, "Send"));
            receive_ = reinterpret_cast<PacketExport>(GetProcAddress(module, "Receive"));
        }
        if (!send_ || !receive_) return;
        BYTE packet[64] = {'r', 'V', 'E', 'R', '\r'};
        BYTE reply[64] = {1};
        Exchange(packet, reply, 5000);  // the first answer waits for the simulator's start-up
        thread_ = std::thread([this] { Run(); });
    }
    ~TextLaserBridge()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool Loaded() const { return send_ && receive_; }
    std::vector<std::string> Lines()
    {
        std::lock_guard guard(lock_);
        return lines_;
    }

private:
    bool Exchange(BYTE* packet, BYTE* reply, DWORD ms)
    {
        if (send_(packet) != 0) return false;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            reply[0] = 1;
            if (receive_(reply) == 0) return true;
            Sleep(2);
        }
        return false;
    }
    void Run()
    {
        std::string line;
        while (!stop_) {
            line += pty_.Receive(1, 20);
            const size_t cr = line.find('\r');
            if (cr == std::string::npos) continue;
            BYTE packet[64] = {};
            std::memcpy(packet, line.data(), std::min<size_t>(cr + 1, 61));
            {
                std::lock_guard guard(lock_);
                lines_.push_back(line.substr(0, cr));
            }
            line.erase(0, cr + 1);
            BYTE reply[64] = {};
            if (Exchange(packet, reply, 1000) && !(reply[10] == 0 && reply[11] == 1))
                pty_.Send(std::string(reinterpret_cast<const char*>(reply),
                                      strnlen(reinterpret_cast<const char*>(reply), 64)));
        }
    }
    const kp::testing::PseudoTerminal& pty_;
    PacketExport send_ = nullptr;
    PacketExport receive_ = nullptr;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace kp::testing
