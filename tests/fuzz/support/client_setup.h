// Set-up shared by the client decoder targets: a sandbox, an STA on the calling thread and the
// parameter and client libraries of the build registered in it.
#pragma once

#include <string>

namespace kp::fuzz {

// Registers each library of the build's bin folder (DllRegisterServer); aborts on failure.
void EnterClientApartment(std::initializer_list<const char*> libraries);
// Handles the thread's queued messages without waiting.
void PumpMessages();
std::string BuiltLibrary(const char* fileName);

}  // namespace kp::fuzz
