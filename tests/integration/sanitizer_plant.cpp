// sanitizer_plant FAULT: a process with a planted fault (planted_fault.h) for the tests of the
// suite's sanitizer net. Two more forms stand in for a runtime writing a report file:
//   halves GO        writes half a report, and the rest once the file GO exists
//   linger RELEASE   lives until the file RELEASE exists, then writes a whole report
// Both write where the runtimes would: $KAVRO_TEST_SANITIZER_REPORTS/report.<pid>.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/integration/planted_fault.h"

namespace {

// Gives up when the file's folder is gone: nobody is left to make the file.
void WaitFor(const std::string& file)
{
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    while (!std::filesystem::exists(file) && std::filesystem::exists(folder))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Write(std::ofstream& report, const std::string& text)
{
    report << text;
    report.flush();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string form = argc > 1 ? argv[1] : "";
    if ((form == "halves" || form == "linger") && argc > 2) {
        const char* folder = std::getenv("KAVRO_TEST_SANITIZER_REPORTS");
        if (!folder) return 2;
        const std::string pid = std::to_string(getpid());
        std::ofstream report(std::string(folder) + "/report." + pid);
        if (form == "linger") WaitFor(argv[2]);
        Write(report, "==" + pid + "==ERROR: LeakSanitizer: detected memory leaks\nfirst half of the planted report\n");
        if (form == "halves") {
            WaitFor(argv[2]);
            // Long enough for a reader that does not wait for the writer to look in between.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        Write(report, "second half of the planted report\nSUMMARY: AddressSanitizer: 4242 byte(s) leaked\n");
        return 0;
    }
    if (!kp::testing::PlantFault(form)) {
        std::fprintf(stderr, "usage: sanitizer_plant leak|use-after-free|undefined|race|halves GO|linger RELEASE\n");
        return 2;
    }
    return 0;
}
