// Windows and message queues in one include.
#pragma once

#include "platform/user/atl_window.h"
#include "platform/user/keyboard_input.h"
#include "platform/user/messages.h"
#include "platform/user/window_types.h"
#include "platform/user/windows.h"
