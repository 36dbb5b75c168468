// What the engine tells the simulator windows. The windows come with their own module; until
// then the default does nothing. Refreshes from engine threads must be handed to the window
// thread (posted), never waited for.
#pragma once

#include <cstdint>

class WindowSeam {
public:
    virtual ~WindowSeam() = default;
    enum Window { Microscope = 1, Laser = 2 };
    // Creates the window on first show; hides it when `show` is false.
    virtual void Show(Window window, void* parent, bool show) { (void)window, (void)parent, (void)show; }
    virtual bool Exists(Window window) const { (void)window; return false; }
    // The microscope window's pages, with key (command byte << 8) | device code.
    virtual void RefreshPages(uint16_t key) { (void)key; }
    // The laser window's selected page.
    virtual void RefreshPage(int key) { (void)key; }
    // The three-laser setting page after a shutter or switch command (1 to 4).
    virtual void RefreshLaserSetting(int what) { (void)what; }
};
