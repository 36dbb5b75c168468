// Internal: hooks exit() so that it runs kp::ProcessExit with the exit status.
#pragma once

namespace kp::module::detail {
void RegisterExitHandler();
}
