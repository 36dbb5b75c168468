// The font the pages set on their edits, lists, combo boxes and buttons.
#pragma once

#include "platform/gui/gui.h"

// "Terminal", 14 pixels high, the default character set; made once at library load.
HFONT CreateDisplayFont();
