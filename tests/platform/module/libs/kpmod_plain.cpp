// Test library with no entry hook and no version marker.
#include "platform/base/types.h"

extern "C" KP_API int PlainAnswer() { return 42; }
