// A small stand-in for the device, as the features see it through the interfaces they are
// handed: reads answer from tables, sends, posts, errors and texts are recorded, the pages are
// plain arrays, and a close is the stop event set. No window, no port, no other feature.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/device/deferred_posts.h"
#include "server/device/device_log.h"
#include "server/device/device_requests.h"
#include "server/device/port_state.h"
#include "server/device/status_pages.h"

class ScriptedController final : public qxs::DeviceRequests,
                                 public qxs::DeferredPosts,
                                 public qxs::StatusPages,
                                 public qxs::DeviceLog,
                                 public qxs::PortState {
public:
    ScriptedController();
    ~ScriptedController();
    ScriptedController(const ScriptedController&) = delete;
    ScriptedController& operator=(const ScriptedController&) = delete;

    // The stop event set, as a close sets it: every pause from then on is cut short.
    void Close();

    // DeviceRequests: a read answers from `replies` (an unknown one keeps the caller's preset),
    // or fails with its `readFailures` code; a status is 1 only when `statuses` says so; a send
    // is recorded and answers what `onSend` gives (S_OK without it); a status code copies its
    // image or fails with its `imageFailures` code.
    HRESULT GetString(BSTR command, BSTR* reply) override;
    HRESULT GetLong(BSTR command, LONG* value) override;
    HRESULT GetStatus(BSTR command, EnumStatus* value) override;
    HRESULT SendString(BSTR command, BSTR argument) override;
    HRESULT GetControllerString(BSTR command, BSTR* reply) override { return GetString(command, reply); }
    HRESULT QueryStatusCode(const char* command, BYTE* image) override;
    int GetTurretCode(const char* code) override;

    // DeferredPosts (any thread): recorded, nothing runs.
    void PostText(const std::string& text) override;
    void PostCommand(const std::string& command) override;
    void PostStep(const qxs::DeviceFeature&, int) override { ++postedSteps; }
    void PostStatusCheck() override { ++statusChecks; }
    void DropStatusChecks() override { statusChecks = 0; }

    // StatusPages: the arrays below; the link's pages are the queued `latestPages` (one a
    // refresh), and `storedPage` when `hasStoredPage`.
    const BYTE* KeptPage() const override { return keptPage.data(); }
    const BYTE* CheckPage() const override { return checkPage.data(); }
    bool RefreshCheckPage() override;
    void TakeLatestAsCheckPage() override;
    bool StoredPage(BYTE* page) override;
    bool LatestPage(BYTE* page) override;

    // DeviceLog.
    int Slot() const override { return slot; }
    HRESULT ReportError(HRESULT code, const char* detail) override;
    HRESULT FireText(const std::string& text) override;
    void SetAccessoryError(int accessory, int value) override { accessoryErrors[accessory] = value; }

    // PortState: a pause waits its time on the stop event and is recorded as "ms", or "ms cut"
    // when a close cut it short.
    int IsPortOpen() override { return portOpen; }
    int EnsureOpen() override { return portOpen; }
    const qxs::ControllerFindings& Controller() const override { return controller; }
    bool IsOverlapped() const override { return overlapped; }
    HRESULT SetOverlapped(LONG on) override;
    HANDLE StopEvent() const override { return stopEvent_; }
    bool Pause(DWORD ms) override;
    bool AnyFeatureHoldsZ() override { return featureHoldsZ; }
    int ShowSimulatorWindow(void*, int) override { return 0; }

    std::map<std::string, std::string> replies;
    std::map<std::string, HRESULT> readFailures;
    std::map<std::string, LONG> longs;
    std::map<std::string, int> statuses;
    std::map<std::string, std::array<BYTE, 64>> images;
    std::map<std::string, HRESULT> imageFailures;
    std::map<std::string, int> turretCodes;
    std::function<HRESULT(const std::string&, const std::string&)> onSend;

    // What the features asked: reads and statuses in `asked`, status codes in `queried`, sends
    // as "command" or "command|argument".
    std::vector<std::string> asked;
    std::vector<std::string> queried;
    std::vector<std::string> sent;
    std::mutex postsMutex;
    std::vector<std::string> postedTexts;     // under postsMutex
    std::vector<std::string> postedCommands;  // under postsMutex
    std::atomic<int> postedSteps{0};
    std::atomic<int> statusChecks{0};
    std::vector<std::string> firedTexts;
    std::vector<HRESULT> errors;
    std::map<int, int> accessoryErrors;
    std::vector<std::string> pauses;

    std::array<BYTE, 64> keptPage{};
    std::array<BYTE, 64> checkPage{};
    std::vector<std::array<BYTE, 64>> latestPages;
    std::array<BYTE, 64> storedPage{};
    bool hasStoredPage = false;
    int slot = 0;
    int portOpen = 1;
    bool overlapped = false;
    bool featureHoldsZ = false;
    qxs::ControllerFindings controller;

private:
    HANDLE stopEvent_ = nullptr;
};
