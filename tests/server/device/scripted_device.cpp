/*
 * Answers a device's controller requests from tables a test fills in, and records what was asked,
 * sent and paused. Reads, queries and sends are recorded before their result is chosen, so a
 * failed one shows in the lists too. The fixture half creates such devices and takes messages off
 * their window's queue by hand, so a test can count posted work instead of letting it run.
 */
#include "tests/server/device/scripted_device.h"

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "server/recipes/deferred_work.h"

namespace {

std::string Text(BSTR b) { return b ? kp::bstr::ToUtf8(b) : std::string(); }

}  // namespace

HRESULT ScriptedDevice::GetStringData(BSTR, BSTR command, BSTR* reply)
{
    const std::string c = Text(command);
    asked.push_back(c);
    if (onRead) onRead(c);
    // A failure entry wins over a reply for the same command and leaves the caller's string as it
    // was.
    if (auto f = readFailures.find(c); f != readFailures.end()) return f->second;
    if (auto r = replies.find(c); r != replies.end()) {
        SysFreeString(*reply);
        *reply = kp::bstr::FromUtf8(r->second);
    }
    return S_OK;
}

HRESULT ScriptedDevice::GetStatusData(BSTR, BSTR command, EnumStatus* value)
{
    const std::string c = Text(command);
    asked.push_back(c);
    auto s = statuses.find(c);
    *value = s != statuses.end() && s->second == 1 ? StatusTrue : StatusFalse;
    return S_OK;
}

HRESULT ScriptedDevice::SendStringData(BSTR, BSTR command, BSTR argument)
{
    const std::string c = Text(command), a = Text(argument);
    sent.push_back(a.empty() ? c : c + "|" + a);
    sentTicks.push_back(GetTickCount());
    return onSend ? onSend(c, a) : S_OK;
}

HRESULT ScriptedDevice::QueryStatusCode(const char* command, BYTE* image)
{
    queried.push_back(command);
    if (auto f = imageFailures.find(command); f != imageFailures.end()) return f->second;
    if (auto i = images.find(command); i != images.end()) std::copy(i->second.begin(), i->second.end(), image);
    return S_OK;
}

std::array<BYTE, 64> ImageWith(size_t index, BYTE bits)
{
    std::array<BYTE, 64> image{};
    image[index] = bits;
    return image;
}

bool ScriptedDevice::Pause(DWORD ms)
{
    const bool full = CKavroQxDevice::Pause(ms);
    pauses.push_back(std::to_string(ms) + (full ? "" : " cut"));
    return full;
}

void ScriptedDevice::CloseAsAClient()
{
    const int open = portOpen;
    portOpen = 0;  // no link of its own to close
    ClosePort();
    portOpen = open;
}

ScriptedDevice& ScriptedDeviceTest::NewScripted()
{
    CComObject<ScriptedDevice>* device = nullptr;
    EXPECT_EQ(S_OK, CComObject<ScriptedDevice>::CreateInstance(&device));
    // CreateInstance hands the object out with a count of zero; this is its first reference.
    device->AddRef();
    held_.push_back(static_cast<IKavroQxDevice*>(device));
    return *device;
}

int ScriptedDeviceTest::TakeMessages(ScriptedDevice& dev, UINT message, int work)
{
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, dev.m_hWnd, message, message, PM_REMOVE)) {
        if (work != -1 && msg.wParam != WPARAM(work)) {
            DispatchMessageW(&msg);
            continue;
        }
        // A posted text travels as a heap string that the serving side would free; a message taken
        // here is never dispatched, so it is freed here.
        if (qxs::CarriesText(qxs::DeferredWork(msg.wParam))) delete reinterpret_cast<std::string*>(msg.lParam);
        ++count;
    }
    return count;
}

int ScriptedDeviceTest::TakeFeatureSteps(ScriptedDevice& dev, int step)
{
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, dev.m_hWnd, qxs::kDeferredWorkMessage, qxs::kDeferredWorkMessage, PM_REMOVE)) {
        // Only the low word of lParam is compared, so 0x20001 counts as step 1: equal step numbers
        // of different features are counted together.
        if (qxs::DeferredWork(msg.wParam) == qxs::DeferredWork::FeatureStep && (msg.lParam & 0xFFFF) == step) ++count;
        else DispatchMessageW(&msg);
    }
    return count;
}

bool ScriptedDeviceTest::StepUntil(const std::function<bool()>& done, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        else Sleep(2);
        // Checked before the time, so even with `ms` 0 one message is served and `done` asked
        // once.
        if (done()) return true;
        // The unsigned difference stays right when the tick count wraps past zero.
        if (GetTickCount() - start >= ms) return false;
    }
}
