// The seam between the kit and its drawing backend (libkplat_gui_fltk.so). The kit loads the
// backend by name when the first top-level dialog is shown and DISPLAY names a display it can
// open; otherwise it stays headless, with the same behaviour.
#pragma once

#include <cstdint>

#include "platform/gui/gui_types.h"

namespace kp::gui::backend {

// The backend's entry: takes the opened display (an Xlib Display*) and starts its thread.
using StartFn = BOOL (*)(void* display);
inline constexpr const char* kLibraryName = "kplat_gui_fltk.dll";
inline constexpr const char* kStartName = "KpGuiBackendStart";
// The name the backend gives its drawing thread (seen in /proc/<pid>/task/<tid>/comm).
inline constexpr const char* kThreadName = "kp-gui-draw";

// Called after every change of what a dialog shows, from any thread and possibly under the
// kit's lock: it may only wake the backend.
KP_GUI_API void SetChangeListener(void (*listener)());
// The backend has drawn the dialogs as they were at `generation`.
KP_GUI_API void MarkDrawn(uint64_t generation);
KP_GUI_API uint64_t DrawnGeneration();
// True once a backend runs.
KP_GUI_API bool Active();

}  // namespace kp::gui::backend
