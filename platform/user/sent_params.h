// The parameters of a sent message as the window procedure sees them. Texts of WM_SETTEXT and
// WM_GETTEXT are converted to the window's charset and held here, so a sender that timed out
// leaves the receiver nothing dangling.
#pragma once

#include <string>

#include "platform/user/window_types.h"

namespace kp::user {

class SentParams {
public:
    SentParams(UINT message, WPARAM wParam, LPARAM lParam, Charset sender, Charset window);
    SentParams(const SentParams&) = delete;
    SentParams& operator=(const SentParams&) = delete;

    WPARAM WParam() { return wParam_; }
    LPARAM LParam();
    // On the sender, after the procedure ran: copies a fetched text into the sender's buffer
    // and gives the result in the sender's units.
    LRESULT Finish(LRESULT result);

private:
    UINT message_;
    WPARAM wParam_;
    LPARAM lParam_;
    Charset sender_;
    Charset window_;
    bool ownText_ = false;
    std::string narrow_;
    std::u16string wide_;
    WPARAM callerSize_ = 0;
    LPARAM callerBuffer_ = 0;
};

}  // namespace kp::user
