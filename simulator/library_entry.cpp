// The QxDummy library: its entry (engine objects built in the attach, threads started at its
// end, settings saved at detach after the threads stopped) and its four exports.
#include <cstdint>

#include "platform/com/runtime/apartment.h"
#include "platform/gui/gui.h"
#include "platform/kernel/event.h"
#include "platform/module/module_entry.h"
#include "platform/module/version_marker.h"
#include "simulator/accessories/accessory_rows.h"
#include "simulator/engine/command_process.h"
#include "simulator/engine/engine_seams.h"
#include "simulator/engine/worker_threads.h"
#include "simulator/gui/simulator_windows.h"
#include "simulator/lasers/laser_units.h"
#include "simulator/recipes/recipe_runner.h"

KP_DECLARE_VERSION();

namespace {

// Never freed: threads of the host may still call the exports while the process ends.
struct Library {
    CDummyData* data = nullptr;
    RealSeams* seams = nullptr;
    SimulatorWindows* windows = nullptr;
    CCommandProcess* engine = nullptr;
    WorkerThreads* threads = nullptr;
    HANDLE statusEvent = nullptr;
    HANDLE laserEvent = nullptr;
    HANDLE dscTransfer = nullptr;
    bool comInitialised = false;
};

Library* g_library = nullptr;

void ShowWindows(void* parent, int show) {
    Library& lib = *g_library;
    const int wanted = lib.engine->WantedWindows();
    if ((wanted & WindowSeam::Microscope) != 0) {
        lib.windows->Show(WindowSeam::Microscope, parent, show == 1);
    }
    if ((wanted & WindowSeam::Laser) != 0) {
        lib.windows->Show(WindowSeam::Laser, parent, show == 1);
    }
}

BOOL Attach() {
    auto* lib = new Library;
    lib->data = new CDummyData{};
    lib->seams = new RealSeams;
    lib->windows = new SimulatorWindows;
    lib->statusEvent = CreateEventA(nullptr, FALSE, FALSE, "Ccldy_ON_VWKD_GLWKC");
    lib->laserEvent = CreateEventA(nullptr, FALSE, FALSE, "Vuxan_DU_RT2I_HSFB_LNIKB");
    lib->engine = new CCommandProcess(*lib->data, *lib->seams, *lib->windows);
    AttachLaserUnits(*lib->engine);
    lib->windows->Attach(*lib->engine);
    lib->engine->LoadSettings();
    AddAccessoryRows(*lib->engine);
    lib->engine->SetStatusEvent(lib->statusEvent);
    LaserUnitsOf(*lib->engine).event = lib->laserEvent;
    lib->dscTransfer = CreateEventA(nullptr, FALSE, FALSE, "DSCTransfer");
    g_library = lib;

    lib->threads = new WorkerThreads;
    lib->threads->Start(*lib->engine, {LaserWorkerLoops(), RecipeWorkerLoops()});

    lib->comInitialised = SUCCEEDED(CoInitialize(nullptr));
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    const int32_t selection = lib->data->IsShowWindow;
    lib->engine->SetWantedWindows(selection >= 1 && selection <= 3 ? selection : 0);
    ShowWindows(nullptr, 1);
    return TRUE;
}

// The threads end at once on the stop. One held up longer (a starved machine, a stuck part) is
// left running on the engine, which is never freed, rather than holding up the unload: the
// next server waits for this process only a few seconds past its shutdown.
constexpr DWORD kThreadsEndMs = 2000;

// The threads stop before the settings are written, so none changes the data meanwhile; the
// windows go then, their current page closed without asking (its controls are gone with them).
void Detach() {
    Library* lib = g_library;
    if (lib == nullptr) {
        return;
    }
    lib->seams->Stop();
    lib->threads->Join(kThreadsEndMs);
    lib->windows->DestroyWindows();
    lib->engine->SaveSettings();
    if (lib->comInitialised) {
        CoUninitialize();
        lib->comInitialised = false;
    }
}

BOOL QxDummyEntry(HMODULE, DWORD reason) {
    if (reason == DLL_PROCESS_ATTACH) {
        return Attach();
    }
    if (reason == DLL_PROCESS_DETACH) {
        Detach();
    }
    return TRUE;
}

KP_MODULE_ENTRY(QxDummyEntry);

}  // namespace

extern "C" {

KP_API int Send(uint8_t* packet) {
    KP_MODULE_USE();
    if (g_library != nullptr) {
        g_library->engine->RouteSend(packet);
    }
    return 0;
}

KP_API int Receive(uint8_t* packet) {
    KP_MODULE_USE();
    if (g_library == nullptr || packet == nullptr) {
        return 1;
    }
    return g_library->engine->ReadDueReply(packet);
}

KP_API int GetEventData(uint8_t* packet) {
    KP_MODULE_USE();
    if (g_library == nullptr || packet == nullptr) {
        return 1;
    }
    return g_library->engine->ReadEventBlock(packet);
}

KP_API int ShowQxDummyGui(void* parent, int show) {
    KP_MODULE_USE();
    if (g_library != nullptr) {
        ShowWindows(parent, show);
    }
    return 0;
}

}  // extern "C"
