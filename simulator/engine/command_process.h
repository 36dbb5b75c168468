// The simulator engine: packet intake, validation, dispatch and the reply queue, the status
// page with its event ring, and the motion records. One lock guards all of it; it is never
// held while a thread pauses.
// simulator/engine/ stands on data/, settings/ and the platform and includes no other simulator
// folder. What stands on it comes in from whoever builds it: the dispatch rows of the
// accessories, recipes and remembered state through AddRows, the laser units through
// AttachLasers, the lasers' and recipes' worker loops through WorkerThreads::Start.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "platform/base/types.h"
#include "simulator/data/dummy_data.h"
#include "simulator/data/recipe_state.h"
#include "simulator/engine/command_handler.h"
#include "simulator/engine/dispatch_table.h"
#include "simulator/engine/engine_seams.h"
#include "simulator/engine/event_ring.h"
#include "simulator/engine/laser_port.h"
#include "simulator/engine/motion_records.h"
#include "simulator/engine/reply_queue.h"
#include "simulator/engine/status_snapshot.h"
#include "simulator/engine/window_seam.h"
#include "simulator/engine/worker_wakes.h"
#include "simulator/settings/common_process.h"

constexpr int kMaxOpenAcknowledged = 100;

// Indexes of the error code table.
enum ErrorIndex {
    kErrAckOverflow = 0,
    kErrCommandCode = 1,
    kErrDeviceCode = 2,
    kErrDisconnected = 3,
    kErrNoHandler = 4,
    kErrDeviceProcess = 6,
    kErrOutOfRange = 7,
    kErrGotValue = 8,
    kErrAbsoluteRange = 9,
    kErrEscape = 10,
};

class CCommandProcess : public CCommonProcess {
public:
    // Builds the ini paths (copying missing per-user files) and clears the engine; `data`
    // must be zero-filled. Call LoadSettings next.
    CCommandProcess(CDummyData& data, EngineSeams& seams, WindowSeam& windows);
    ~CCommandProcess() override = default;

    // Reads every ini file into the data, takes the change snapshot, adds the own rows. The
    // accessory modules' rows come next, through AddRows.
    void LoadSettings();
    // Writes the data back to the ini files; 1 on failure.
    int SaveSettings();
    // Adds an accessory module's rows; false when a key is taken.
    bool AddRows(std::span<const DispatchRow> rows);
    // The handler of `key` in the dispatch table, null when none (the lock is held).
    CommandHandler FindHandler(uint32_t key) const { return table_.Find(key); }

    // The exports.
    void RouteSend(const uint8_t* packet);
    int ReadDueReply(uint8_t* packet);
    int ReadEventBlock(uint8_t* packet);

    // One cycle of each worker thread.
    void BuildStatusPage();
    void UpdateLyraBytes();
    // 0: nothing queued; 1: a page went to the ring, signal once; 2: signal twice, 10 ms apart.
    int GenerateEvent();
    // True while GenerateEvent would queue nothing until the live page or the settings change.
    // The lock is held.
    bool EventsIdle() const;
    void SignalMicroscopeEvent();
    void MotionCycle();
    // True while a motion cycle would change nothing: no motion record, no turret moving flag
    // for the cycle to clear, no nosepiece steps or pending Z move. The lock is held.
    bool MotionIdle() const;

    struct Intervals {
        int32_t event, data, lyra, motion;
    };
    Intervals ReadIntervals();

    // For handlers (the engine's lock is held while they run).
    CDummyData& Data() { return data_; }
    EngineSeams& Seams() { return seams_; }
    void SetResponseTimeOverride(int32_t ms) { responseOverride_ = ms; }
    // The index's code, big-endian, in payload bytes 0-1; 1 (nothing written) when the code is 0.
    int GetErrorPayload(int index, uint8_t* payload) const;
    // A handler's failure: the error payload, length 2, result 1.
    int Fail(int index, uint8_t* reply, uint16_t& length) const;
    void RefreshPages(uint16_t key);
    void RefreshLaserPage(int key);
    void RefreshLaserSetting(int what);
    // Takes the laser units; whoever builds the engine attaches them before the first packet
    // and before the threads start.
    void AttachLasers(std::unique_ptr<LaserPort> lasers);
    LaserPort& Lasers() { return *lasers_; }
    int32_t GetResponseTime(uint8_t code, uint8_t unit);
    const CommandInfoRow* FindCommandInfo(uint8_t command, uint8_t unit) const;
    AxisMotion& Axis(int index) { return axes_[index]; }
    // Starts a Z motion to `target` unless one runs: 0 started, 1 busy.
    int StartPendingZMove(int32_t target);
    // Shifts a unit's position by a simulated error.
    void ApplyErrorValue(uint8_t unit, int32_t value);

    void SetStatusEvent(HANDLE event) { statusEvent_ = event; }
    // Window wishes set by arriving packets: bit 0 microscope, bit 1 laser.
    int WantedWindows();
    void SetWantedWindows(int flags);

    // Copies for tests and the benchmark.
    void CopyLivePage(uint8_t* page);
    int32_t OpenAcknowledged();

    std::mutex& Lock() { return lock_; }

    // The workers' wake-up events; the lock is held. Every packet, page build and worker
    // change wakes the sleepers it gave work.
    WorkerWakes& Wakes() { return wakes_; }
    // Whoever changes the data outside a packet (the windows) calls this afterwards, so the
    // workers that sleep for want of work look again.
    void WakeWorkers();

    // Recipes: the store and run state, and what the runner needs of the queue and the motion
    // records. The caller holds the lock.
    RecipeState& Recipes() { return *recipes_; }
    // Into the lowest free slot, due at once, with the next request number; false when full.
    bool QueueNotification(const uint8_t* packet);
    // Removes every queued recipe notification.
    void DropNotifications();
    // 0 noted, 1 not a move command.
    int NoteRecipeMotion(uint8_t command, uint8_t unit);
    int32_t ResponseTimeOverride() const { return responseOverride_; }

private:
    void Route(const uint8_t* packet);
    void CopyRequest(const uint8_t* packet);
    void SetTimedCommandFlag();
    int Validate();
    int SimulateError(uint8_t code, uint8_t unit);
    int DispatchCommand();
    void QueueReply(int kind, const uint8_t* payload, uint16_t length, int ackFlag);
    int64_t ComputeDueTime(int kind, int ackFlag, char* text);
    uint16_t GetOwnAddress() const;
    int CheckUnitInstalled(uint8_t unit, uint8_t command) const;
    void QueueError(int index);
    void NoteMotion(int64_t duration);
    void ComposePage(uint8_t* page);
    void EndTurretMotions();
    // True when the axis has reached its end and must be finished after a pause.
    bool StepAxisMotion(int axis);
    void FinishAxisMotion(int axis);
    // A drive move's final reply going out: the drive has stopped by then, however late the
    // motion timer runs. The lock is held.
    void EndMotionOfReply(const ReplySlot& slot);
    int32_t* AxisPosition(int axis);

    CDummyData& data_;
    EngineSeams& seams_;
    WindowSeam& windows_;
    std::mutex lock_;
    DispatchTable table_;
    std::unique_ptr<LaserPort> lasers_;

    int32_t responseOverride_ = -1;
    uint8_t request_[kPacketSize] = {};
    uint64_t arrivalMs_ = 0;
    int64_t arrivalWallMs_ = 0;
    ReplyQueue replies_;
    int32_t requestCounter_ = 0;
    int32_t openAcknowledged_ = 0;

    uint8_t livePage_[kPacketSize] = {};
    uint8_t lastQueued_[kPacketSize] = {};
    uint8_t lastDelivered_[kPacketSize] = {};
    EventRing ring_;
    StatusSnapshot snapshot_ = {};

    AxisMotion axes_[3] = {};
    UnitMotion units_[255] = {};

    WorkerWakes wakes_;
    HANDLE statusEvent_ = nullptr;
    int wantedWindows_ = 0;
    // About a megabyte: kept off the stack of whoever builds an engine.
    std::unique_ptr<RecipeState> recipes_ = std::make_unique<RecipeState>();
};
