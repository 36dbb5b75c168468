// The shared error descriptions live in framework/errors/ now; the server's folders still reach
// them by this name until each includes that one.
#pragma once

#include "framework/errors/device_error_text.h"
