// A pseudo-terminal pair for serial port tests: the code under test opens the subsidiary side
// through a "COMn" name mapped to it; the test plays the device on the main side.
#pragma once

#include <string>

namespace kp::testing {

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& DevicePath() const { return path_; }
    // Maps "COM<n>" to the subsidiary side in HKEY_CURRENT_USER.
    void MapPort(int number) const;
    // Plays the device: bytes to the port under test.
    void Send(const std::string& bytes) const;
    // Waits until the port under test has at least `count` bytes waiting to be read.
    bool WaitQueued(size_t count, int timeoutMs = 2000) const;
    // What the port under test wrote, collected until `expected` bytes came or `timeoutMs` passed.
    std::string Receive(size_t expected, int timeoutMs = 2000) const;

private:
    int main_ = -1;
    int keepOpen_ = -1;  // holds the subsidiary side so the pair survives the port's close
    std::string path_;
};

}  // namespace kp::testing
