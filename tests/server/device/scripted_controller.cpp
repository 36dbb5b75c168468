/*
 * Plays the device's part for features under test, without a port or a thread of its own. A test
 * fills maps and queues with replies, failures and status pages; the calls look them up and record
 * what was asked, sent, posted or reported for the test to check. Reads with nothing scripted
 * mostly succeed and leave the caller's output as it was. Posted items are kept under a mutex, and
 * one stop event cuts pauses short once Close has been called.
 */
#include "tests/server/device/scripted_controller.h"

#include <algorithm>

#include "platform/base/bstr.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"

namespace {

std::string Text(BSTR b) { return b ? kp::bstr::ToUtf8(b) : std::string(); }

}  // namespace

// A manual-reset event that starts unset: after Close it stays set, so every later Pause is cut
// too.
ScriptedController::ScriptedController() : stopEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

ScriptedController::~ScriptedController() { CloseHandle(stopEvent_); }

void ScriptedController::Close() { SetEvent(stopEvent_); }

// The hook runs before the lookups, so it can still change the answer to this very read. A
// scripted failure wins over a reply. The old string is freed first, so the caller must pass null
// or a valid BSTR.
HRESULT ScriptedController::GetString(BSTR command, BSTR* reply)
{
    const std::string c = Text(command);
    asked.push_back(c);
    if (onRead) onRead(c);
    if (auto f = readFailures.find(c); f != readFailures.end()) return f->second;
    if (auto r = replies.find(c); r != replies.end()) {
        SysFreeString(*reply);
        *reply = kp::bstr::FromUtf8(r->second);
    }
    return S_OK;
}

HRESULT ScriptedController::GetLong(BSTR command, LONG* value)
{
    const std::string c = Text(command);
    asked.push_back(c);
    if (auto f = readFailures.find(c); f != readFailures.end()) return f->second;
    if (auto l = longs.find(c); l != longs.end()) *value = l->second;
    return S_OK;
}

HRESULT ScriptedController::GetStatus(BSTR command, EnumStatus* value)
{
    const std::string c = Text(command);
    asked.push_back(c);
    auto s = statuses.find(c);
    *value = s != statuses.end() && s->second == 1 ? StatusTrue : StatusFalse;
    return S_OK;
}

// An argument is joined with a bar, so "21A0" with "3" is recorded as "21A0|3". A null argument is
// recorded like an empty one.
HRESULT ScriptedController::SendString(BSTR command, BSTR argument)
{
    const std::string c = Text(command), a = Text(argument);
    sent.push_back(a.empty() ? c : c + "|" + a);
    return onSend ? onSend(c, a) : S_OK;
}

// The whole scripted image is copied, so the caller's buffer must be at least that long.
HRESULT ScriptedController::QueryStatusCode(const char* command, BYTE* image)
{
    queried.push_back(command);
    if (auto f = imageFailures.find(command); f != imageFailures.end()) return f->second;
    if (auto i = images.find(command); i != images.end()) std::copy(i->second.begin(), i->second.end(), image);
    return S_OK;
}

void ScriptedController::PostText(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(postsMutex);
    postedTexts.push_back(text);
}

void ScriptedController::PostCommand(const std::string& command)
{
    const std::lock_guard<std::mutex> lock(postsMutex);
    postedCommands.push_back(command);
}

void ScriptedController::PostStep(const qxs::DeviceFeature&, int step)
{
    ++postedSteps;
    const std::lock_guard<std::mutex> lock(postsMutex);
    stepsToServe.push_back(step);
}

// Hands out steps in the order they were posted, and nothing when none is waiting.
std::optional<int> ScriptedController::TakePostedStep()
{
    const std::lock_guard<std::mutex> lock(postsMutex);
    if (stepsToServe.empty()) return std::nullopt;
    const int step = stepsToServe.front();
    stepsToServe.pop_front();
    return step;
}

bool ScriptedController::RefreshCheckPage() { return LatestPage(checkPage.data()); }

void ScriptedController::TakeLatestAsCheckPage()
{
    BYTE page[64];
    if (LatestPage(page)) std::copy(page, page + 64, checkPage.begin());
}

bool ScriptedController::StoredPage(BYTE* page)
{
    if (hasStoredPage) std::copy(storedPage.begin(), storedPage.end(), page);
    return hasStoredPage;
}

// Each call moves on to the next page until one is left. With pages A and B the calls give A, B,
// B. Both check page methods draw on this same queue.
bool ScriptedController::LatestPage(BYTE* page)
{
    if (latestPages.empty()) return false;
    std::copy(latestPages.front().begin(), latestPages.front().end(), page);
    // The last page stays: the controller shows it until it changes.
    if (latestPages.size() > 1) latestPages.erase(latestPages.begin());
    return true;
}

// Success is not recorded. A null detail is stored as empty text, which keeps the two lists in
// step.
HRESULT ScriptedController::ReportError(HRESULT code, const char* detail)
{
    if (code == S_OK) return code;
    errors.push_back(code);
    errorDetails.push_back(detail ? detail : "");
    return code;
}

HRESULT ScriptedController::FireText(const std::string& text)
{
    firedTexts.push_back(text);
    return S_OK;
}

HRESULT ScriptedController::SetOverlapped(LONG on)
{
    overlapped = on == 1;
    return S_OK;
}

// With a test clock the time is added at once and the event is only polled; otherwise the call
// really waits. A timeout means the pause ran in full. After Close, a pause of 200 returns false
// and is recorded as "200 cut".
bool ScriptedController::Pause(DWORD ms)
{
    if (pauseClock) *pauseClock += ms;
    const bool full = WaitForSingleObject(stopEvent_, pauseClock ? 0 : ms) == WAIT_TIMEOUT;
    pauses.push_back(std::to_string(ms) + (full ? "" : " cut"));
    return full;
}

const std::string* ScriptedController::CachedText(std::string_view code) const
{
    auto t = cachedTexts.find(code);
    return t != cachedTexts.end() ? &t->second : nullptr;
}

void ScriptedController::SetCachedText(std::string_view code, const std::string& text)
{
    cachedTexts[std::string(code)] = text;
}

// A command that cannot be encoded is reported before anything is counted or read. Otherwise the
// count goes up by one and ReadReply takes it down again, but only if a reply packet is queued.
HRESULT ScriptedController::Exchange(const std::string& command, const qxs::CommandExchange& how)
{
    exchanged.push_back(command);
    codec.BuildPacketHeader(0, slot, 0);
    if (codec.EncodeCommand(command) != qxs::ENCODE_OK) return ReportError(how.refusedCode, "");
    ++queueCount;
    const HRESULT hr = ReadReply(how.readTag, qxs::ReplyMode::Command, how.resend, 0);
    if (hr == S_OK && how.reply) codec.DecodeReply(*how.reply);
    return hr;
}

HRESULT ScriptedController::ReadReply(const char*, qxs::ReplyMode, int, uint64_t deadline)
{
    readDeadlines.push_back(deadline);
    if (replyPackets.empty()) return noReply;
    codec.ReplyPacket() = replyPackets.front();
    replyPackets.pop_front();
    if (queueCount > 0) --queueCount;
    return S_OK;
}

bool ScriptedController::TryHoldPort()
{
    if (portBusy) return false;
    ++portHolds;
    return true;
}
