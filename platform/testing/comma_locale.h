// A locale whose decimal point is a comma (de_DE.UTF-8), made for the test process in its
// sandbox, so that a test can show a read or write that follows the process locale.
#pragma once

#include <string>

namespace kp::testing {

// Sets the whole process to the comma locale for its life (LC_ALL, as an application that calls
// setlocale(LC_ALL, "") in a German session), and back to "C" at its end. The locale is made
// once per process with localedef under the sandbox (LOCPATH points there). Made() is false when
// localedef or its sources are missing.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool Made() const { return made_; }
    // Why not, when it could not be made.
    const std::string& Failure() const { return failure_; }

private:
    bool made_ = false;
    std::string failure_;
};

}  // namespace kp::testing
