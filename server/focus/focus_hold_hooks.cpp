#include "server/focus/focus_hold_hooks.h"
