#include "platform/gui/drawing_backend.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include "platform/base/debug.h"
#include "platform/gui/kit_state.h"
#include "platform/module/library_loader.h"

namespace kp::gui {

namespace {

std::atomic<bool> g_tried{false};
std::atomic<bool> g_active{false};
std::atomic<uint64_t> g_drawn{0};

// Opens the display named by DISPLAY through the system's Xlib, loaded only now, so a process
// without a display never maps it. Null when there is none to open.
void* OpenDisplay(void*& closeFn)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return nullptr;
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    closeFn = dlsym(x11, "XCloseDisplay");
    return open ? open(name) : nullptr;
}

}  // namespace

void StartDrawingOnce()
{
    if (g_tried.exchange(true)) return;
    void* closeFn = nullptr;
    void* display = OpenDisplay(closeFn);
    if (!display) return;
    HMODULE module = LoadLibraryA(backend::kLibraryName);
    auto start = module ? reinterpret_cast<backend::StartFn>(GetProcAddress(module, backend::kStartName)) : nullptr;
    if (start && start(display)) {
        g_active = true;
        return;
    }
    OutputDebugStringA("gui: no drawing backend; dialogs stay headless\n");
    if (closeFn) reinterpret_cast<int (*)(void*)>(closeFn)(display);
}

namespace backend {

void SetChangeListener(void (*listener)()) { K().listener.store(listener); }

void MarkDrawn(uint64_t generation) { g_drawn.store(generation); }

uint64_t DrawnGeneration() { return g_drawn.load(); }

bool Active() { return g_active.load(); }

}  // namespace backend

}  // namespace kp::gui
