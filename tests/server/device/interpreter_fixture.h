// Set-up of the command interpreter tests: the simulator in slot 0, or a scripted controller in
// slot 1 whose replies the test sets per code, and hooks that record what reached them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/bstr.h"
#include "server/device/kavro_qx_device.h"
#include "tests/server/device/device_fixture.h"

// A BSTR for the length of a statement or a scope.
class Text {
public:
    explicit Text(const std::string& s) : b_(kp::bstr::FromUtf8(s)) {}
    Text() = default;
    ~Text() { SysFreeString(b_); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    operator BSTR() const { return b_; }
    BSTR* operator&() { return &b_; }
    std::string str() const { return b_ ? kp::bstr::ToUtf8(b_) : std::string(); }

private:
    BSTR b_ = nullptr;
};

// Records the interpreter's calls into the test's focus, mirror and laser features.
class RecordingHooks {
public:
    HRESULT Note(const char* what, BSTR c) { return Note(what, kp::bstr::ToUtf8(c)); }
    HRESULT Note(const char* what, const std::string& c);
    std::vector<std::string> calls;  // "what:command"
    std::vector<std::string> cacheDrops;  // what the cache dropped, as the mirror is told
};

// Ahead of the focus hold: records the dedicated reads and writes ("0500_") it is offered.
class RecordingFocus final : public qxs::DeviceFeature, public qxs::AnsweredReads {
public:
    explicit RecordingFocus(RecordingHooks& hooks) : hooks_(hooks) {}
    bool TakeCommand(qxs::CommandStage stage, std::string& command, std::string& argument, HRESULT* hr) override;
    bool TakeDedicatedRead(BSTR command, BSTR*, HRESULT* hr) override
    {
        *hr = hooks_.Note("dedicated-get", command);
        return true;
    }

private:
    RecordingHooks& hooks_;
};

// In the mirror's place: answers the local queries of "09E0" and records what the cache drops.
class RecordingMirror final : public qxs::DeviceFeature, public qxs::AnsweredReads {
public:
    explicit RecordingMirror(RecordingHooks& hooks) : hooks_(hooks) {}
    bool TakeLocalRead(BSTR command, BSTR* reply) override;
    void OnCacheDropped(const std::string& command) override { hooks_.cacheDrops.push_back(command); }

private:
    RecordingHooks& hooks_;
};

// Ahead of the device's own laser side: records the laser and laser power reads it is offered
// and the sends that begin with their words.
class RecordingLaser final : public qxs::DeviceFeature, public qxs::AnsweredReads {
public:
    explicit RecordingLaser(RecordingHooks& hooks) : hooks_(hooks) {}
    bool TakeCommand(qxs::CommandStage stage, std::string& command, std::string& argument, HRESULT* hr) override;
    bool TakeRead(const std::string& command, std::string& reply, HRESULT* hr) override;

private:
    RecordingHooks& hooks_;
};

class InterpreterTest : public DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulator device, open, with the recording hooks.
    qxs::CKavroQxDevice& Simulator();
    // Slot 1 on a fake controller that answers the codes in answers_ (others get an error reply,
    // those in unanswered_ none).
    qxs::CKavroQxDevice& Scripted();
    // The 0x29 reply payload of "x1,x2,x3,x4".
    static std::vector<BYTE> Fields29(int x1, int x2, int x3, int x4);
    // Six 2-byte values (a 0x19 cassette reply).
    static std::vector<BYTE> Values16(const std::vector<int>& values);

    static IDevice* Itf(qxs::CKavroQxDevice& d) { return static_cast<IKavroQxDevice*>(&d); }
    // Number of packets the device has built so far.
    static int Sent(qxs::CKavroQxDevice& d) { return d.Codec().SequenceCounter(); }

    HRESULT GetString(qxs::CKavroQxDevice& d, const std::string& command, std::string* reply = nullptr);
    HRESULT GetLong(qxs::CKavroQxDevice& d, const std::string& command, LONG* value);
    HRESULT SendString(qxs::CKavroQxDevice& d, const std::string& command, const std::string& argument = "");
    HRESULT SendLong(qxs::CKavroQxDevice& d, const std::string& command, LONG value);

    RecordingHooks hooks_;
    std::map<std::string, std::vector<BYTE>> answers_;  // by code ("29AF")
    std::set<std::string> unanswered_;
    std::vector<std::string> asked_;                     // codes the controller got, in order
    int usbDev_ = -1;
};
