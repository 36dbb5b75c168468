// A small stand-in for the device, as the features see it through the interfaces they are
// handed: reads answer from tables, sends, posts, errors and texts are recorded, the pages are
// plain arrays, the setting memory is a map, exchanges answer from a queue of reply packets,
// and a close is the stop event set. No window, no port, no other feature.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/codec/packet_codec.h"
#include "server/device/feature_host.h"

class ScriptedController final : public qxs::FeatureHost {
public:
    ScriptedController();
    ~ScriptedController();
    ScriptedController(const ScriptedController&) = delete;
    ScriptedController& operator=(const ScriptedController&) = delete;

    // The stop event set, as a close sets it: every pause from then on is cut short.
    void Close();

    // DeviceRequests, ControllerReads: a read first calls `onRead` with the command, when set, then answers from
    // `replies` (an unknown one keeps the caller's preset), or fails with its `readFailures`
    // code; a number read ("STL:40", a status value, among them) answers from `longs` or fails
    // with its `readFailures` code, and an unknown one keeps the caller's value; a status is 1
    // only when `statuses` says so; a send is recorded and answers what `onSend` gives (S_OK
    // without it); a status code copies its image or fails with its `imageFailures` code.
    HRESULT GetString(BSTR command, BSTR* reply) override;
    HRESULT GetLong(BSTR command, LONG* value) override;
    HRESULT GetStatus(BSTR command, EnumStatus* value) override;
    HRESULT SendString(BSTR command, BSTR argument) override;
    HRESULT GetControllerString(BSTR command, BSTR* reply) override { return GetString(command, reply); }
    HRESULT QueryStatusCode(const char* command, BYTE* image) override;

    // DeferredPosts, DeferredSteps, StatusChecks (any thread): recorded, nothing runs. A test serves a posted step itself,
    // handing it to its feature's DoDeferredWork as the device's window does.
    void PostText(const std::string& text) override;
    void PostCommand(const std::string& command) override;
    void PostStep(const qxs::DeviceFeature&, int step) override;
    // The oldest posted step not taken yet, if any.
    std::optional<int> TakePostedStep();
    void PostStatusCheck() override { ++statusChecks; }
    void DropStatusChecks() override { statusChecks = 0; }

    // KeptPages, StatusCheckPage, LatestPages: the arrays below; the link's pages are the queued
    // `latestPages` (one a refresh), and `storedPage` when `hasStoredPage`.
    const BYTE* KeptPage() const override { return keptPage.data(); }
    const BYTE* CheckPage() const override { return checkPage.data(); }
    bool RefreshCheckPage() override;
    void TakeLatestAsCheckPage() override;
    bool StoredPage(BYTE* page) override;
    bool LatestPage(BYTE* page) override;

    // DeviceSlot, DeviceReports, AccessoryResults (a result kept by its code, as it was told).
    int Slot() const override { return slot; }
    HRESULT ReportError(HRESULT code, const char* detail) override;
    HRESULT FireText(const std::string& text) override;
    void StoreAccessoryResult(int code, int value) override { accessoryResults[code] = value; }

    // PortOpening, ControllerFacts, OverlappedMode, DeviceWaits, ZHolders, SimulatorWindow: a pause
    // waits its time on the stop event and is recorded as "ms", or "ms cut" when a close cut it
    // short; with `pauseClock` set it waits no time and moves that clock on by its time instead.
    int IsPortOpen() override { return portOpen; }
    int EnsureOpen() override { return portOpen; }
    const qxs::ControllerFindings& Controller() const override { return controller; }
    bool IsOverlapped() const override { return overlapped; }
    HRESULT SetOverlapped(LONG on) override;
    HANDLE StopEvent() const override { return stopEvent_; }
    bool Pause(DWORD ms) override;
    // Whether a feature moves Z: what `holdsZ` (a peer feature over the same fake) answers.
    bool AnyFeatureHoldsZ() override { return holdsZ && holdsZ(); }
    int ShowSimulatorWindow(void*, int) override { return 0; }

    // SettingCache: the texts of `cachedTexts`; a change of the settings sets `settingsChanged`.
    const std::string* CachedText(std::string_view code) const override;
    void SetCachedText(std::string_view code, const std::string& text) override;
    void NoteSettingsChanged() override { settingsChanged = 1; }

    // PortExchange, ReplyReading, CommandQueue, PortMutex: an exchange is recorded in `exchanged`, encoded into `codec`'s command
    // packet (a text the encoder does not take whole fails with the exchange's refusal code),
    // counted, and its reply read as ReadReply reads one. A read takes the next of `replyPackets` into the reply packet and
    // takes a command off the count; with none left it fails with `noReply`. Each read's
    // deadline is kept. The port's mutex is a count of holds; TryHoldPort fails while `portBusy`.
    HRESULT Exchange(const std::string& command, const qxs::CommandExchange& how) override;
    HRESULT ReadReply(const char* tag, qxs::ReplyMode mode, int resend, uint64_t deadline) override;
    const qxs::Packet& ReplyPacket() const override { return codec.ReplyPacket(); }
    void ClearReplyPacket() override { codec.ReplyPacket().fill(0); }
    const qxs::Packet& CommandPacket() const override { return codec.CommandPacket(); }
    int QueueCount() const override { return queueCount; }
    void HoldPort() override { ++portHolds; }
    bool TryHoldPort() override;
    void ReleasePort() override { --portHolds; }

    std::map<std::string, std::string> replies;
    std::map<std::string, HRESULT> readFailures;
    std::map<std::string, LONG> longs;
    std::map<std::string, int> statuses;
    std::map<std::string, std::array<BYTE, 64>> images;
    std::map<std::string, HRESULT> imageFailures;
    std::function<void(const std::string&)> onRead;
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
    std::deque<int> stepsToServe;             // under postsMutex: posted, not taken yet
    std::atomic<int> statusChecks{0};
    std::vector<std::string> firedTexts;
    std::vector<HRESULT> errors;            // the failures reported, in order
    std::vector<std::string> errorDetails;  // and the detail each was reported with
    std::map<int, int> accessoryResults;
    std::vector<std::string> pauses;
    std::atomic<ULONGLONG>* pauseClock = nullptr;

    std::array<BYTE, 64> keptPage{};
    std::array<BYTE, 64> checkPage{};
    std::vector<std::array<BYTE, 64>> latestPages;
    std::array<BYTE, 64> storedPage{};
    bool hasStoredPage = false;
    int slot = 0;
    int portOpen = 1;
    bool overlapped = false;
    std::function<bool()> holdsZ;
    qxs::ControllerFindings controller;

    std::map<std::string, std::string, std::less<>> cachedTexts;
    int settingsChanged = 0;

    // A test may build "the command on its way" here itself (BuildPacketHeader, EncodeCommand).
    qxs::PacketCodec codec;
    std::deque<qxs::Packet> replyPackets;
    HRESULT noReply = HRESULT(0x80004005);
    std::vector<std::string> exchanged;
    std::vector<uint64_t> readDeadlines;
    int queueCount = 0;
    int portHolds = 0;
    bool portBusy = false;

private:
    HANDLE stopEvent_ = nullptr;
};
