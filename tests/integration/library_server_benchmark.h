// The main of a benchmark program that measures the client library against the server program
// and the simulator (run by hand).
#pragma once

#include <functional>
#include <vector>

namespace kp::testing {

struct LibraryServerBenchmark {
    // Registered after the server, in this order.
    std::vector<const char*> libraries{"libKolParam2.so", "libKavroQx.so"};
    // Makes the objects measured, on the thread that runs the benchmarks; false stops the
    // program with `failure`.
    std::function<bool()> make;
    const char* failure = "the objects measured could not be made";
    // Releases them after the run.
    std::function<void()> release;
};

// Enters the sandbox (or runs a child the program was started as), registers the server and
// the libraries, makes the objects and runs the benchmarks; the program's exit code.
int RunLibraryServerBenchmark(int argc, char** argv, const LibraryServerBenchmark& program);

}  // namespace kp::testing
