#include "platform/testing/comma_locale.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/testing/sandbox.h"

namespace kp::testing {

namespace {

constexpr const char* kName = "de_DE.UTF-8";

// localedef's result: empty when the locale is there to use.
std::string Generate()
{
    const std::string folder = Sandbox::Root() + "/locale";
    std::filesystem::create_directories(folder);
    // The system's folders first: a test may have put its own on PATH, and localedef runs gzip
    // for the compressed character maps.
    const std::string command =
        "PATH=/usr/bin:/bin:\"$PATH\" localedef -i de_DE -f UTF-8 '" + folder + "/" + kName + "' >'" + folder + "/localedef.log' 2>&1";
    // localedef warns about the source's own oddities with status 1 and still writes the locale.
    const int status = std::system(command.c_str());
    if (!std::filesystem::exists(folder + "/" + kName + "/LC_NUMERIC")) {
        std::ifstream log(folder + "/localedef.log");
        const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        return "localedef gave status " + std::to_string(status) + ": " + said;
    }
    setenv("LOCPATH", folder.c_str(), 1);
    return {};
}

}  // namespace

CommaLocale::CommaLocale()
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] { failure = Generate(); });
    failure_ = failure;
    if (!failure_.empty()) return;
    if (!std::setlocale(LC_ALL, kName)) {
        failure_ = std::string("setlocale(LC_ALL, \"") + kName + "\") refused the generated locale";
        return;
    }
    const std::lconv* conventions = std::localeconv();
    made_ = conventions && std::string(conventions->decimal_point) == ",";
    if (!made_) failure_ = "the generated locale's decimal point is not a comma";
}

CommaLocale::~CommaLocale() { std::setlocale(LC_ALL, "C"); }

}  // namespace kp::testing
