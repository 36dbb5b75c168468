// What the windows and their pages share: the simulator state with the engine's lock, the edit
// font and the page factory.
#pragma once

#include <mutex>

#include "platform/gui/gui.h"
#include "simulator/data/dummy_data.h"

class CCommandProcess;
class LaserViews;
class PageFactory;

struct GuiContext {
    // Read and written only with `lock` held, and never across a sent message, a simulated
    // click or a message box: the engine's threads hold it while they call the windows.
    CDummyData& data;
    std::mutex& lock;
    HFONT font;
    PageFactory& pages;
    // The laser unit windows that take refresh keys; null where no engine calls them.
    LaserViews* lasers = nullptr;
    // Wakes the engine's sleeping workers after an edit made outside a packet; null in tests
    // without an engine.
    CCommandProcess* engine = nullptr;
};
