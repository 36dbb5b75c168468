// The user unit file of a service: where it lives, its name rules and its text.
#pragma once

#include <string>
#include <string_view>

namespace kp::service {
// $XDG_CONFIG_HOME/systemd/user, else $HOME/.config/systemd/user; "" when neither is an
// absolute path.
std::string UnitFolder();
// Letters, digits and "_.:-", at most what a unit name allows.
bool IsValidServiceName(std::string_view name);
// False when `programPath` or `description` cannot be written into a unit (control characters).
bool UnitText(std::string_view description, std::string_view programPath, std::string& text);
}  // namespace kp::service
