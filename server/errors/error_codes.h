// The shared error codes live in framework/errors/ now; the server's folders still reach them
// by this name until each includes that one.
#pragma once

#include "framework/errors/error_codes.h"
